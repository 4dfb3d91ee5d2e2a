/*
 * Re-times a transcript, or times a plain script, against a media file and writes the resulting
 * document. The handler checks its options first, then loads the model, decodes the audio to
 * samples and builds a JSON document from whichever text it was given. Retiming works on that
 * document in place and returns counts, which end up under "stats" beside what was there.
 */
#include "transcribe-cli/align/align_command.h"

#include <chrono>

#include "contracts/local_server.h"
#include "transcribe-cli/align/acoustic_model_runner.h"
#include "transcribe-cli/align/audio_preparation.h"
#include "transcribe-cli/align/retiming.h"
#include "transcribe-cli/align/script_reading.h"
#include "transcribe-cli/align/transcript_reading.h"
#include "transcribe-cli/captions/output_files.h"
#include "transcribe-cli/frame/output.h"
#include "transcribe-cli/progress/terminal_progress.h"
#include "transcribe-cli/refine/edge_refinement.h"

namespace quillery {

using foundation::Json;

namespace {

void runAlign(const Invocation& invocation) {
    const auto audio = invocation.commandLine.option("--audio");
    const auto transcript = invocation.commandLine.option("--transcript");
    const auto script = invocation.commandLine.option("--text");
    // The two has_value() results are equal when both text sources are given or neither is, so
    // exactly one must be present.
    if (!audio || transcript.has_value() == script.has_value()) {
        fail(kAlignUsage, kUsageStatus);
    }
    const auto output = outputRequestOrFail(invocation.commandLine, {*audio});
    refine::setEnabled(!invocation.commandLine.flag(kNoRefineFlag));
    useThreadsOption(invocation.commandLine);
    refine::prepare();
    // The clock starts before the model is loaded and the audio decoded, so a duration taken from
    // it includes both.
    const auto started = std::chrono::steady_clock::now();
    Aligner aligner(invocation.modelURL);
    const auto samples = AudioPreparation::decode(*audio);
    Json document =
        script ? scriptDocument(readTranscriptText(*script)) : readTranscript(*transcript);
    if (!document.is_object()) {
        fail("the transcript is not a JSON object");
    }
    RetimeOptions options;
    options.untimedWords = script.has_value();  // a script's words have no times to go by
    CommandProgress progress(invocation.commandLine);
    const auto report = progress.callback();
    Json counts = retime(
        aligner, document, samples, [&](double f) { report(contract::progressStages::kAlign, f); },
        options);
    progress.finish();
    Json statistics =
        alignerStatistics(std::move(counts), aligner, invocation.modelURL, samples.size(), started);
    // An existing "stats" object keeps its other members; a value of another type is replaced by
    // an empty object.
    Json stats = document.contains("stats") && document["stats"].is_object() ? document["stats"]
                                                                             : Json::object();
    stats["aligner"] = std::move(statistics);
    document["stats"] = std::move(stats);
    writeResults(document, *audio, output);
}

}  // namespace

CommandHandler alignCommand() {
    return {"align", false, runAlign};
}

}  // namespace quillery
