#include "transcribe-cli/pipeline/transcribe.h"

#include <chrono>

#include "foundation/files.h"
#include "foundation/rounding.h"
#include "foundation/stopwatch.h"
#include "transcribe-cli/align/aligner.h"
#include "transcribe-cli/frame/output.h"
#include "transcribe-cli/recognition/recognizer.h"

namespace quillery {

using foundation::Json;

namespace {

// Removes a temporary prepared file however the pipeline ends.
class TemporaryAudio {
  public:
    explicit TemporaryAudio(PreparedAudio audio) : audio_(std::move(audio)) {}
    ~TemporaryAudio() {
        if (audio_.temporary) {
            foundation::removeQuietly(audio_.url);
        }
    }
    TemporaryAudio(const TemporaryAudio&) = delete;
    TemporaryAudio& operator=(const TemporaryAudio&) = delete;
    const std::filesystem::path& url() const { return audio_.url; }

  private:
    PreparedAudio audio_;
};

Json alignerStatistics(Json& document, const std::filesystem::path& wav,
                       const std::filesystem::path& model, const StageProgress& progress) {
    progress("align", 0);
    const auto started = std::chrono::steady_clock::now();
    Aligner aligner(model);
    const auto samples = Aligner::read(wav);
    Json statistics =
        aligner.retime(document, samples, [&](double fraction) { progress("align", fraction); });
    statistics["model"] = model.filename().string();
    statistics["variant"] = aligner.variant();
    statistics["computeUnits"] = "all";
    statistics["audioSeconds"] =
        foundation::roundTo(static_cast<double>(samples.size()) / Aligner::sampleRate, 3);
    statistics["wallSeconds"] = foundation::roundTo(foundation::secondsSince(started), 3);
    return statistics;
}

}  // namespace

Json transcribe(platform::speech::SpeechEngine& engine, const std::filesystem::path& media,
                const std::string& localeId, bool align, const std::filesystem::path& model,
                const StageProgress& progress) {
    const auto started = std::chrono::steady_clock::now();
    TemporaryAudio audio(Aligner::wav16(media));
    auto recognised = Recognizer::run(engine, audio.url(), localeId, progress);
    Json document = {{"segments", std::move(recognised.segments)}};
    Json stats = {{"recognizer", std::move(recognised.stats)}};
    if (align && document["segments"].empty()) {
        stats["aligner"] = {
            {"segments", 0}, {"alignedSegments", 0}, {"fallbackSegments", 0}, {"windows", 0}};
    } else if (align) {
        stats["aligner"] = alignerStatistics(document, audio.url(), model, progress);
    } else {
        for (auto& segment : document["segments"]) {
            segment["aligned"] = false;
        }
    }
    stats["wallSeconds"] = foundation::roundTo(foundation::secondsSince(started), 3);
    document["stats"] = std::move(stats);
    return document;
}

CommandHandler transcribeCommand(platform::speech::SpeechEngine& engine) {
    return {"transcribe", true, [&engine](const Invocation& invocation) {
                const auto& line = invocation.commandLine;
                const auto media = line.option("--audio");
                if (!media) {
                    fail(kTranscribeUsage, kUsageStatus);
                }
                ProgressLine progress(line.flag(kProgressFlag));
                const auto document =
                    transcribe(engine, *media, line.option("--locale").value_or("en_US"),
                               !line.flag(kNoAlignFlag), invocation.modelURL, progress.callback());
                printJSON(document);
            }};
}

}  // namespace quillery
