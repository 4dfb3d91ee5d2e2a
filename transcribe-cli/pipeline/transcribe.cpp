/*
 * Turns media files into timed transcripts, one input after another. For each input the audio is
 * prepared and recognised, then the segments are either re-timed with the acoustic model or keep
 * the recogniser's times, and the statistics are filled in along the way. The engine, the refiner
 * and the lazily loaded aligner are shared by all inputs of a run. The command handler catches
 * failures input by input, so one bad file among several does not stop the others.
 */
#include "transcribe-cli/pipeline/transcribe.h"

#include <chrono>
#include <exception>
#include <optional>
#include <utility>

#include "contracts/local_server.h"
#include "foundation/rounding.h"
#include "foundation/stopwatch.h"
#include "speech/whisper/prompt.h"
#include "transcribe-cli/align/acoustic_model_runner.h"
#include "transcribe-cli/align/alignment_reasons.h"
#include "transcribe-cli/align/audio_preparation.h"
#include "transcribe-cli/align/retiming.h"
#include "transcribe-cli/captions/output_files.h"
#include "transcribe-cli/commands/refinement_option.h"
#include "transcribe-cli/frame/output.h"
#include "transcribe-cli/pipeline/prepared_recording.h"
#include "transcribe-cli/progress/terminal_progress.h"
#include "transcribe-cli/recognition/recognizer.h"

namespace quillery {

using foundation::Json;

namespace {

// Re-times the recognised transcript and gives the aligner statistics; the model's loading,
// done before the recognition, counts as the alignment's time.
Json alignRecognised(Transcript& transcript, const PreparedRecording& recording,
                     LoadedAligner& loaded, refine::Refiner* refiner,
                     const StageProgress& progress) {
    progress(contract::progressStages::kAlign, 0);
    Aligner& aligner = loaded.get();
    // Moves the start back by the loading time: a load of 2 s and a re-timing of 3 s count as 5 s.
    // Once the loading time has been taken it is zero, so later inputs count their own work alone.
    const auto started = std::chrono::steady_clock::now() - loaded.takeLoadingTime();
    const auto samples = recording.floats();
    RetimeOptions options;
    options.refiner = refiner;
    const auto counts = retime(
        aligner, transcript, samples,
        [&](double fraction) { progress(contract::progressStages::kAlign, fraction); }, options);
    return alignerStatistics(counts, aligner, loaded.model(), samples.size(), started);
}

// The acoustic model spells English: speech in another language keeps the recogniser's times.
bool alignerKnowsLanguageOf(const std::string& localeId) {
    return speech::whisper::languageOfLocale(localeId) == "en";
}

// Marks every segment as not aligned. A null `reason` means alignment was not asked for, and then
// the segments' `alignment` is left as it was.
void keepRecognisersTimes(Transcript& transcript, const char* reason) {
    for (auto& segment : transcript.segments) {
        segment.aligned = false;
        if (reason) {
            segment.alignment = reason;
        }
    }
}

}  // namespace

LoadedAligner::LoadedAligner(std::filesystem::path model,
                             const platform::model::LoadOptions& options)
    : model_(std::move(model)), options_(options) {}

// Defined here because the header only forward-declares Aligner, and unique_ptr needs the complete
// type to delete it.
LoadedAligner::~LoadedAligner() = default;

Aligner& LoadedAligner::get() {
    // If the constructor throws, `aligner_` stays empty and no loading time is recorded, so a call
    // for the next input tries the load again.
    if (!aligner_) {
        const auto loading = std::chrono::steady_clock::now();
        aligner_ = std::make_unique<Aligner>(model_, options_);
        loadingTime_ = std::chrono::steady_clock::now() - loading;
    }
    return *aligner_;
}

std::chrono::steady_clock::duration LoadedAligner::takeLoadingTime() {
    // Reading resets the value to zero. An input without speech never takes it, so the loading
    // time then waits for the next input that is aligned.
    return std::exchange(loadingTime_, {});
}

Transcript transcribe(platform::speech::SpeechEngine& engine, const std::filesystem::path& media,
                      const std::string& localeId, const Alignment& alignment, unsigned threads,
                      const StageProgress& progress) {
    // Taken before the model loads, so `wallSeconds` of the input that triggers the loading
    // includes it.
    const auto started = std::chrono::steady_clock::now();
    const bool align = alignment.aligner != nullptr;
    // Every input is checked before the recognition's long work: the model that alignment will
    // need loads first, so a bad one fails at once (also for media without speech).
    if (align && alignerKnowsLanguageOf(localeId)) {
        if (alignment.refiner != nullptr) {
            alignment.refiner->prepare();
        }
        // Called for the loading alone; alignRecognised later gets the same object.
        alignment.aligner->get();
    }
    const auto audio = AudioPreparation::wav16(media);
    const auto prepared = Recognizer::prepare(engine, localeId, progress);
    // `audio` owns the temporary file and is declared first, so it outlives the recording that
    // reads from it.
    const PreparedRecording recording(audio.path());
    auto recognised = Recognizer::run(engine, prepared, recording, threads, progress);
    Transcript transcript;
    transcript.segments = std::move(recognised.segments);
    Json& stats = transcript.stats;
    stats["recognizer"] = std::move(recognised.stats);
    // Tested before the language, so media without speech reports zeros and no fallback reason in
    // any language.
    if (align && transcript.segments.empty()) {
        stats["aligner"] = {
            {"segments", 0}, {"alignedSegments", 0}, {"fallbackSegments", 0}, {"windows", 0}};
    } else if (align && !alignerKnowsLanguageOf(localeId)) {
        // The aligner was not loaded for this language, so every segment counts as a fallback: 4
        // segments give 4 fallbackSegments and the same 4 under their one reason.
        keepRecognisersTimes(transcript, kNoModelForLanguage);
        const auto count = transcript.segments.size();
        stats["aligner"] = {{"segments", count},
                            {"alignedSegments", 0},
                            {"fallbackSegments", count},
                            {"fallbackReasons", {{kNoModelForLanguage, count}}},
                            {"windows", 0}};
    } else if (align) {
        stats["aligner"] =
            alignRecognised(transcript, recording, *alignment.aligner, alignment.refiner, progress);
    } else {
        // No "aligner" entry is written to the statistics here, which sets this case apart from an
        // alignment that found nothing to do.
        keepRecognisersTimes(transcript, nullptr);
    }
    stats["wallSeconds"] = foundation::roundTo(foundation::secondsSince(started), 3);
    return transcript;
}

namespace {

// The exit status a failure of one input stands for.
int statusOf(const std::exception_ptr& failure) {
    // Rethrowing is how the type behind an exception_ptr is reached; errors without a status of
    // their own give 1, as elsewhere in the program.
    try {
        std::rethrow_exception(failure);
    } catch (const ExitStatusError& error) {
        return error.status();
    } catch (...) {
        return 1;
    }
}

std::string descriptionOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace

CommandHandler transcribeCommand(RecognizerChoice& recognizers) {
    // The handler holds `recognizers` by reference, so the caller must keep it alive until the
    // command has run.
    return {"transcribe", true, [&recognizers](const Invocation& invocation) {
                const auto& line = invocation.commandLine;
                const auto media = line.options("--audio");
                if (media.empty()) {
                    fail(kTranscribeUsage, kUsageStatus);
                }
                // The options are checked before the engine is asked for, so a bad value ends the
                // run before that work.
                const auto output = outputRequestOrFail(line, media);
                const unsigned threads = threadsOrFail(line);
                const auto refiner = refinerFor(line, threads);
                auto& engine = recognizers.engine(invocation);  // the model, loaded once
                CommandProgress progress(line);
                const auto localeId = line.option("--locale").value_or("en_US");
                // Only stores the path and options; with `--no-align` the pointers in `alignment`
                // stay null and this model is never loaded.
                LoadedAligner aligner(invocation.modelURL, {.threads = threads});
                Alignment alignment;
                if (!line.flag(kNoAlignFlag)) {
                    alignment = {&aligner, refiner.get()};
                }
                std::optional<int> firstFailure;
                size_t failures = 0;
                for (const auto& input : media) {
                    try {
                        auto transcript = transcribe(engine, input, localeId, alignment, threads,
                                                     progress.callback());
                        progress.finish();
                        // Inside the try, so a result that cannot be written counts as this
                        // input's failure. The catch then calls finish a second time, which it
                        // must tolerate.
                        writeResults(std::move(transcript), input, output);
                    } catch (...) {
                        progress.finish();
                        if (media.size() == 1) {
                            // A lone input's error goes on to runFrame, which reports it once and
                            // exits with the error's own status.
                            throw;
                        }
                        // One input's failure is told and the others still run.
                        const auto failure = std::current_exception();
                        reportFailure(input + ": " + descriptionOf(failure));
                        // Keeps the first status: if the second and third of three inputs fail
                        // with 2 and then 1, the run reports "2 of 3 inputs failed" and exits with
                        // 2.
                        firstFailure = firstFailure.value_or(statusOf(failure));
                        ++failures;
                    }
                }
                if (firstFailure) {
                    fail(std::to_string(failures) + " of " + std::to_string(media.size()) +
                             " inputs failed",
                         *firstFailure);
                }
            }};
}

}  // namespace quillery
