#include "transcribe-cli/recognition/recognizer.h"

#include <chrono>
#include <future>
#include <thread>

#include "contracts/local_server.h"
#include "foundation/mutex.h"
#include "foundation/rounding.h"
#include "foundation/stopwatch.h"
#include "platform/audio/audio_file.h"
#include "transcribe-cli/recognition/result_conversion.h"

namespace quillery {

using foundation::Json;
using platform::speech::AssetStatus;

namespace {

constexpr std::chrono::milliseconds kAssetPollInterval{500};

const char* statusWord(AssetStatus status) {
    switch (status) {
        case AssetStatus::unsupported:
            return "unsupported";
        case AssetStatus::supported:
            return "supported";
        case AssetStatus::downloading:
            return "downloading";
        case AssetStatus::installed:
            return "installed";
        default:
            return "unknown";
    }
}

// Reports a download's fraction every half second until it is stopped.
class DownloadPoller {
  public:
    DownloadPoller(const platform::speech::InstallationRequest& request,
                   const StageProgress& progress)
        : thread_([this, &request, &progress] {
              while (!cancelled()) {
                  progress(contract::progressStages::kAssets, request.fractionCompleted());
                  waitUnlessCancelled(std::chrono::steady_clock::now() + kAssetPollInterval);
              }
          }) {}
    ~DownloadPoller() { cancel(); }

    void cancel() EXCLUDES(mutex_) {
        {
            foundation::MutexLock lock(mutex_);
            cancelled_ = true;
        }
        wake_.notifyAll();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

  private:
    bool cancelled() EXCLUDES(mutex_) {
        foundation::MutexLock lock(mutex_);
        return cancelled_;
    }

    void waitUnlessCancelled(std::chrono::steady_clock::time_point deadline) EXCLUDES(mutex_) {
        foundation::MutexLock lock(mutex_);
        while (!cancelled_ && wake_.waitUntil(mutex_, deadline)) {
        }
    }

    foundation::Mutex mutex_;
    foundation::ConditionVariable wake_;
    bool cancelled_ GUARDED_BY(mutex_) = false;
    std::thread thread_;
};

// The "recognize" stage from two sources, the results and the analyzer's own share of work done
// (an engine with several passes gets its results only at the end): never lower than before.
class RecognizeProgress {
  public:
    explicit RecognizeProgress(const StageProgress& progress) : progress_(progress) {}
    void report(double fraction) EXCLUDES(mutex_) {
        foundation::MutexLock lock(mutex_);
        highest_ = std::max(highest_, fraction);
        progress_(contract::progressStages::kRecognize, highest_);
    }

  private:
    const StageProgress& progress_;
    foundation::Mutex mutex_;
    double highest_ GUARDED_BY(mutex_) = 0;
};

double audioDuration(const std::filesystem::path& wav) {
    const auto format = platform::audio::probe(wav);
    if (!format) {
        throw std::runtime_error("could not open " + wav.string());
    }
    return format->sampleRate > 0 ? static_cast<double>(format->frames) / format->sampleRate : 0;
}

Json statistics(const std::string& engine, const std::string& locale, double downloadSeconds,
                double duration, double wallSeconds, size_t results,
                const std::vector<TranscriptSegment>& segments, const ResultConversion& counts) {
    size_t words = 0;
    for (const auto& segment : segments) {
        words += segment.words.size();
    }
    return Json{
        {"engine", engine},
        {"locale", locale},
        {"assetDownloadSeconds", foundation::roundTo(downloadSeconds, 3)},
        {"audioSeconds", foundation::roundTo(duration, 3)},
        {"wallSeconds", foundation::roundTo(wallSeconds, 3)},
        {"realtimeFactor", wallSeconds > 0 ? foundation::roundTo(duration / wallSeconds, 3) : 0.0},
        {"resultCount", results},
        {"segmentCount", segments.size()},
        {"wordCount", words},
        {"runCount", counts.runCount},
        {"runsWithTimeRange", counts.runsWithTimeRange},
        {"multiTokenRuns", counts.multiTokenRuns},
        {"punctuationOnlyRuns", counts.punctuationOnlyRuns},
        {"untimedTokens", counts.untimedTokens},
        {"meanConfidence",
         counts.confidenceCount >= 1
             ? Json(foundation::roundTo(counts.confidenceSum / counts.confidenceCount, 3))
             : Json(nullptr)},
    };
}

}  // namespace

Recognizer::Failure Recognizer::Failure::localeUnsupported(const std::string& identifier,
                                                           const std::string& recognizer) {
    return Failure("locale " + identifier + " is not supported by " + recognizer, 3);
}

Recognizer::Failure Recognizer::Failure::assetsUnavailable(const std::string& detail) {
    return Failure("speech assets unavailable: " + detail, 4);
}

Recognizer::Failure Recognizer::Failure::unavailable(const std::string& recognizer) {
    return Failure(recognizer + " is not available on this machine", 5);
}

Recognizer::Module Recognizer::module(Engine& engine, const std::string& localeId) {
    if (!engine.isAvailable()) {
        throw Failure::unavailable(engine.name());
    }
    const auto locale = engine.supportedLocale(localeId);
    if (!locale) {
        throw Failure::localeUnsupported(localeId, engine.name());
    }
    return {engine.makeTranscriber(*locale), *locale};
}

std::pair<std::string, std::string> Recognizer::status(Engine& engine,
                                                       const std::string& localeId) {
    const auto found = module(engine, localeId);
    return {found.locale, statusWord(engine.assetStatus(*found.transcriber))};
}

double Recognizer::install(Engine& engine, const std::string& localeId,
                           const StageProgress& progress) {
    return installAssets(engine, module(engine, localeId), progress);
}

double Recognizer::installAssets(Engine& engine, const Module& module,
                                 const StageProgress& progress) {
    if (engine.assetStatus(*module.transcriber) == AssetStatus::installed) {
        return 0;
    }
    std::unique_ptr<platform::speech::InstallationRequest> request;
    try {
        request = engine.assetInstallationRequest(*module.transcriber);
    } catch (const std::exception& error) {
        throw Failure::assetsUnavailable(error.what());
    }
    if (!request) {
        return 0;
    }
    const auto started = std::chrono::steady_clock::now();
    DownloadPoller poller(*request, progress);
    try {
        request->downloadAndInstall();
    } catch (const std::exception& error) {
        poller.cancel();
        throw Failure::assetsUnavailable(error.what());
    }
    progress(contract::progressStages::kAssets, 1);
    const double seconds = foundation::secondsSince(started);
    poller.cancel();
    return seconds;
}

Recognizer::Output Recognizer::run(Engine& engine, const std::filesystem::path& wav,
                                   const std::string& localeId, const StageProgress& progress) {
    const auto found = module(engine, localeId);
    const double downloadSeconds = installAssets(engine, found, progress);
    const double duration = audioDuration(wav);

    auto sequence = engine.results(found.transcriber);
    RecognizeProgress recognizeProgress(progress);
    auto collected = std::async(std::launch::async, [&] {
        std::vector<platform::speech::Result> results;
        while (auto result = sequence->next()) {
            if (duration > 0) {
                const double end = result->range.start + result->range.duration;
                recognizeProgress.report(std::min(1.0, end / duration));
            }
            results.push_back(std::move(*result));
        }
        return results;
    });
    auto analyzer = engine.makeAnalyzer(found.transcriber);
    analyzer->observeProgress([&](double fraction) { recognizeProgress.report(fraction); });
    const auto started = std::chrono::steady_clock::now();
    try {
        if (auto last = analyzer->analyzeSequence(wav)) {
            analyzer->finalizeAndFinish(*last);
        } else {
            analyzer->finalizeAndFinishThroughEndOfInput();
        }
    } catch (...) {
        analyzer->finalizeAndFinishThroughEndOfInput();  // lets the collector end
        collected.wait();
        throw;
    }
    const auto results = collected.get();
    const double wallSeconds = foundation::secondsSince(started);
    progress(contract::progressStages::kRecognize, 1);

    ResultConversion conversion;
    std::vector<TranscriptSegment> segments;
    for (const auto& result : results) {
        if (auto segment = conversion.convert(result)) {
            segments.push_back(std::move(*segment));
        }
    }
    Json stats = statistics(engine.name(), found.locale, downloadSeconds, duration, wallSeconds,
                            results.size(), segments, conversion);
    return {std::move(segments), std::move(stats)};
}

}  // namespace quillery
