/*
 * Re-times an existing transcript or a plain script against a media file's audio and writes the
 * result. The options are settled before the model is loaded or any audio decoded, so a usage
 * mistake ends the run before the slow work. The JSON document then becomes a Transcript, which
 * retime updates in place, and it is moved on to writeResults once its statistics are added.
 */
#include "transcribe-cli/commands/align_command.h"

#include <chrono>
#include <utility>

#include "contracts/local_server.h"
#include "transcribe-cli/align/acoustic_model_runner.h"
#include "transcribe-cli/align/audio_preparation.h"
#include "transcribe-cli/align/retiming.h"
#include "transcribe-cli/align/script_reading.h"
#include "transcribe-cli/captions/output_files.h"
#include "transcribe-cli/commands/refinement_option.h"
#include "transcribe-cli/commands/transcript_file.h"
#include "transcribe-cli/frame/output.h"
#include "transcribe-cli/progress/terminal_progress.h"
#include "transcribe-cli/transcript/transcript_reading.h"

namespace quillery {

using foundation::Json;

namespace {

void runAlign(const Invocation& invocation) {
    const auto& line = invocation.commandLine;
    const auto audio = line.option("--audio");
    const auto transcriptFile = line.option("--transcript");
    const auto script = line.option("--text");
    // Equal answers mean that both sources were given or neither was; exactly one is required.
    if (!audio || transcriptFile.has_value() == script.has_value()) {
        fail(kAlignUsage, kUsageStatus);
    }
    const auto output = outputRequestOrFail(line, {*audio});
    const unsigned threads = threadsOrFail(line);
    const auto refiner = refinerFor(line, threads);
    if (refiner) {
        refiner->prepare();
    }
    // Started after the refiner's prepare call, so the reported time leaves that call out but
    // includes loading the model and decoding.
    const auto started = std::chrono::steady_clock::now();
    Aligner aligner(invocation.modelURL, {.threads = threads});
    const auto samples = AudioPreparation::decode(*audio);
    Json document =
        script ? scriptDocument(readTranscriptText(*script)) : readTranscriptFile(*transcriptFile);
    if (!document.is_object()) {
        fail("the transcript is not a JSON object");
    }
    Transcript transcript = readTranscript(std::move(document));
    RetimeOptions options;
    options.untimedWords = script.has_value();  // a script's words have no times to go by
    // A borrowed pointer, null with --no-refine; the owner above has to outlive the retime call.
    options.refiner = refiner.get();
    CommandProgress progress(line);
    const auto report = progress.callback();
    const auto counts = retime(
        aligner, transcript, samples,
        [&](double f) { report(contract::progressStages::kAlign, f); }, options);
    progress.finish();
    transcript.stats["aligner"] =
        alignerStatistics(counts, aligner, invocation.modelURL, samples.size(), started);
    writeResults(std::move(transcript), *audio, output);
}

}  // namespace

CommandHandler alignCommand() {
    return {"align", false, runAlign};
}

}  // namespace quillery
