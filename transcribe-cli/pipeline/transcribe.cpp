#include "transcribe-cli/pipeline/transcribe.h"

#include <chrono>
#include <optional>

#include "foundation/rounding.h"
#include "foundation/stopwatch.h"
#include "platform/speech/whisper/prompt.h"
#include "transcribe-cli/align/acoustic_model_runner.h"
#include "transcribe-cli/align/audio_preparation.h"
#include "transcribe-cli/align/retiming.h"
#include "transcribe-cli/frame/output.h"
#include "transcribe-cli/recognition/recognizer.h"

namespace quillery {

using foundation::Json;

namespace {

// The loaded acoustic model and how long loading it took, which the alignment's wall time counts.
struct LoadedAligner {
    Aligner aligner;
    std::chrono::steady_clock::duration loading;
};

// Re-times the recognised document and gives the aligner statistics.
Json alignRecognised(Json& document, const std::filesystem::path& wav, LoadedAligner& loaded,
                     const std::filesystem::path& model, const StageProgress& progress) {
    progress("align", 0);
    const auto started = std::chrono::steady_clock::now() - loaded.loading;
    const auto samples = AudioPreparation::read(wav);
    Json counts = retime(loaded.aligner, document, samples,
                         [&](double fraction) { progress("align", fraction); });
    return alignerStatistics(std::move(counts), loaded.aligner, model, samples.size(), started);
}

// The acoustic model spells English: speech in another language keeps the recogniser's times.
bool alignerKnowsLanguageOf(const std::string& localeId) {
    return platform::speech::whisper::languageOfLocale(localeId) == "en";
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

Json transcribe(platform::speech::SpeechEngine& engine, const std::filesystem::path& media,
                const std::string& localeId, bool align, const std::filesystem::path& model,
                const StageProgress& progress) {
    const auto started = std::chrono::steady_clock::now();
    // Every input is checked before the recognition's long work: the model that alignment will
    // need loads first, so a bad one fails at once (also for media without speech).
    std::optional<LoadedAligner> loaded;
    if (align && alignerKnowsLanguageOf(localeId)) {
        const auto loading = std::chrono::steady_clock::now();
        Aligner aligner(model);
        loaded.emplace(
            LoadedAligner{std::move(aligner), std::chrono::steady_clock::now() - loading});
    }
    const auto audio = AudioPreparation::wav16(media);
    auto recognised = Recognizer::run(engine, audio.path(), localeId, progress);
    Json document = {{"segments", std::move(recognised.segments)}};
    Json stats = {{"recognizer", std::move(recognised.stats)}};
    if (align && document["segments"].empty()) {
        stats["aligner"] = {
            {"segments", 0}, {"alignedSegments", 0}, {"fallbackSegments", 0}, {"windows", 0}};
    } else if (align && !loaded) {
        keepRecognisersTimes(document, "no model for the language");
        const auto count = document["segments"].size();
        stats["aligner"] = {{"segments", count},
                            {"alignedSegments", 0},
                            {"fallbackSegments", count},
                            {"windows", 0}};
    } else if (align) {
        stats["aligner"] = alignRecognised(document, audio.path(), *loaded, model, progress);
    } else {
        keepRecognisersTimes(document, nullptr);
    }
    stats["wallSeconds"] = foundation::roundTo(foundation::secondsSince(started), 3);
    document["stats"] = std::move(stats);
    return document;
}

CommandHandler transcribeCommand(RecognizerChoice& recognizers) {
    return {"transcribe", true, [&recognizers](const Invocation& invocation) {
                const auto& line = invocation.commandLine;
                const auto media = line.option("--audio");
                if (!media) {
                    fail(kTranscribeUsage, kUsageStatus);
                }
                useThreadsOption(line);
                ProgressLine progress(line.flag(kProgressFlag));
                auto& engine = recognizers.engine(invocation);
                const auto document =
                    transcribe(engine, *media, line.option("--locale").value_or("en_US"),
                               !line.flag(kNoAlignFlag), invocation.modelURL, progress.callback());
                printJSON(document);
            }};
}

}  // namespace quillery
