#include "transcribe-cli/pipeline/transcribe.h"

#include <chrono>
#include <exception>
#include <optional>
#include <utility>

#include "foundation/rounding.h"
#include "foundation/stopwatch.h"
#include "speech/whisper/prompt.h"
#include "transcribe-cli/align/acoustic_model_runner.h"
#include "transcribe-cli/align/audio_preparation.h"
#include "transcribe-cli/align/retiming.h"
#include "transcribe-cli/captions/output_files.h"
#include "transcribe-cli/frame/output.h"
#include "transcribe-cli/pipeline/prepared_recording.h"
#include "transcribe-cli/progress/terminal_progress.h"
#include "transcribe-cli/recognition/recognizer.h"
#include "transcribe-cli/refine/edge_refinement.h"

namespace quillery {

using foundation::Json;

namespace {

// Re-times the recognised document and gives the aligner statistics; the model's loading,
// done before the recognition, counts as the alignment's time.
Json alignRecognised(Json& document, const PreparedRecording& recording, LoadedAligner& loaded,
                     const StageProgress& progress) {
    progress("align", 0);
    Aligner& aligner = loaded.get();
    const auto started = std::chrono::steady_clock::now() - loaded.takeLoadingTime();
    const auto samples = recording.floats();
    Json counts =
        retime(aligner, document, samples, [&](double fraction) { progress("align", fraction); });
    return alignerStatistics(std::move(counts), aligner, loaded.model(), samples.size(), started);
}

// The acoustic model spells English: speech in another language keeps the recogniser's times.
bool alignerKnowsLanguageOf(const std::string& localeId) {
    return speech::whisper::languageOfLocale(localeId) == "en";
}

void keepRecognisersTimes(Json& document, const char* reason) {
    for (auto& segment : document["segments"]) {
        segment["aligned"] = false;
        if (reason) {
            segment["alignment"] = reason;
        }
    }
}

}  // namespace

LoadedAligner::LoadedAligner(std::filesystem::path model) : model_(std::move(model)) {}

LoadedAligner::~LoadedAligner() = default;

Aligner& LoadedAligner::get() {
    if (!aligner_) {
        const auto loading = std::chrono::steady_clock::now();
        aligner_ = std::make_unique<Aligner>(model_);
        loadingTime_ = std::chrono::steady_clock::now() - loading;
    }
    return *aligner_;
}

std::chrono::steady_clock::duration LoadedAligner::takeLoadingTime() {
    return std::exchange(loadingTime_, {});
}

Json transcribe(platform::speech::SpeechEngine& engine, const std::filesystem::path& media,
                const std::string& localeId, bool align, const std::filesystem::path& model,
                const StageProgress& progress) {
    LoadedAligner aligner(model);
    return transcribe(engine, media, localeId, align, aligner, progress);
}

Json transcribe(platform::speech::SpeechEngine& engine, const std::filesystem::path& media,
                const std::string& localeId, bool align, LoadedAligner& aligner,
                const StageProgress& progress) {
    const auto started = std::chrono::steady_clock::now();
    // Every input is checked before the recognition's long work: the model that alignment will
    // need loads first, so a bad one fails at once (also for media without speech).
    if (align && alignerKnowsLanguageOf(localeId)) {
        refine::prepare();
        aligner.get();
    }
    const auto audio = AudioPreparation::wav16(media);
    const auto prepared = Recognizer::prepare(engine, localeId, progress);
    const PreparedRecording recording(audio.path());
    auto recognised = Recognizer::run(engine, prepared, recording, progress);
    Json document = {{"segments", std::move(recognised.segments)}};
    Json stats = {{"recognizer", std::move(recognised.stats)}};
    if (align && document["segments"].empty()) {
        stats["aligner"] = {
            {"segments", 0}, {"alignedSegments", 0}, {"fallbackSegments", 0}, {"windows", 0}};
    } else if (align && !alignerKnowsLanguageOf(localeId)) {
        keepRecognisersTimes(document, AlignmentReason::noModelForLanguage);
        const auto count = document["segments"].size();
        stats["aligner"] = {{"segments", count},
                            {"alignedSegments", 0},
                            {"fallbackSegments", count},
                            {"fallbackReasons", {{AlignmentReason::noModelForLanguage, count}}},
                            {"windows", 0}};
    } else if (align) {
        stats["aligner"] = alignRecognised(document, recording, aligner, progress);
    } else {
        keepRecognisersTimes(document, nullptr);
    }
    stats["wallSeconds"] = foundation::roundTo(foundation::secondsSince(started), 3);
    document["stats"] = std::move(stats);
    return document;
}

namespace {

// The exit status a failure of one input stands for.
int statusOf(const std::exception_ptr& failure) {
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
    return {"transcribe", true, [&recognizers](const Invocation& invocation) {
                const auto& line = invocation.commandLine;
                const auto media = line.options("--audio");
                if (media.empty()) {
                    fail(kTranscribeUsage, kUsageStatus);
                }
                const auto output = outputRequestOrFail(line, media);
                useThreadsOption(line);
                refine::setEnabled(!line.flag(kNoRefineFlag));
                auto& engine = recognizers.engine(invocation);  // the model, loaded once
                CommandProgress progress(line);
                const auto localeId = line.option("--locale").value_or("en_US");
                LoadedAligner aligner(invocation.modelURL);
                std::optional<int> firstFailure;
                size_t failures = 0;
                for (const auto& input : media) {
                    try {
                        const auto document =
                            transcribe(engine, input, localeId, !line.flag(kNoAlignFlag), aligner,
                                       progress.callback());
                        progress.finish();
                        writeResults(document, input, output);
                    } catch (...) {
                        progress.finish();
                        if (media.size() == 1) {
                            throw;
                        }
                        // One input's failure is told and the others still run.
                        const auto failure = std::current_exception();
                        reportFailure(input + ": " + descriptionOf(failure));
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
