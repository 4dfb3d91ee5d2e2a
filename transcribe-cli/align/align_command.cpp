#include "transcribe-cli/align/align_command.h"

#include <chrono>

#include "transcribe-cli/align/acoustic_model_runner.h"
#include "transcribe-cli/align/audio_preparation.h"
#include "transcribe-cli/align/retiming.h"
#include "transcribe-cli/align/transcript_reading.h"
#include "transcribe-cli/frame/output.h"

namespace quillery {

using foundation::Json;

namespace {

void runAlign(const Invocation& invocation) {
    const auto audio = invocation.commandLine.option("--audio");
    const auto transcript = invocation.commandLine.option("--transcript");
    if (!audio || !transcript) {
        fail(kAlignUsage, kUsageStatus);
    }
    useThreadsOption(invocation.commandLine);
    const auto started = std::chrono::steady_clock::now();
    Aligner aligner(invocation.modelURL);
    const auto samples = AudioPreparation::decode(*audio);
    Json document = readTranscript(*transcript);
    if (!document.is_object()) {
        fail("the transcript is not a JSON object");
    }
    Json statistics = alignerStatistics(retime(aligner, document, samples), aligner,
                                        invocation.modelURL, samples.size(), started);
    Json stats = document.contains("stats") && document["stats"].is_object() ? document["stats"]
                                                                             : Json::object();
    stats["aligner"] = std::move(statistics);
    document["stats"] = std::move(stats);
    printJSON(document);
}

}  // namespace

CommandHandler alignCommand() {
    return {"align", false, runAlign};
}

}  // namespace quillery
