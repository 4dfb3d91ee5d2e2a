/*
 * Carries a recognition from a requested locale to finished segments and a statistics object,
 * whichever engine it is handed. Both `status` and `prepare` begin with `locale`, so an
 * unavailable engine or an unsupported locale fails before assets are asked about. `prepare`
 * passes the matched locale and the download time on to `run`, which checks neither again. `run`
 * feeds the engine's results through one ResultConversion and then reads the counters off it. What
 * the engine throws while recognising passes through unchanged, unlike a failed installation.
 */
#include "transcribe-cli/recognition/recognizer.h"

#include <algorithm>
#include <chrono>

#include "contracts/local_server.h"
#include "foundation/mutex.h"
#include "foundation/rounding.h"
#include "foundation/stopwatch.h"
#include "transcribe-cli/recognition/result_conversion.h"

namespace quillery {

using foundation::Json;
using platform::speech::AssetStatus;

namespace {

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

// The "recognize" stage from the engine's share of work done, told from any of its threads in any
// order: never lower than before.
class RecognizeProgress {
  public:
    // Keeps a reference, not a copy: the callback must outlive this object.
    explicit RecognizeProgress(const StageProgress& progress) : progress_(progress) {}
    void report(double fraction) EXCLUDES(mutex_) {
        // Held across the callback too, so that a thread with a lower maximum cannot deliver it
        // after a higher one. Fractions 0.2, 0.5, 0.4 are told as 0.2, 0.5, 0.5. A slow callback
        // holds up the other reporting threads.
        foundation::MutexLock lock(mutex_);
        // With `highest_` as the first argument, a fraction that is not a number compares false
        // and leaves the maximum as it was.
        highest_ = std::max(highest_, fraction);
        progress_(contract::progressStages::kRecognize, highest_);
    }

  private:
    const StageProgress& progress_;
    foundation::Mutex mutex_;
    double highest_ GUARDED_BY(mutex_) = 0;
};

// The realtime factor is audio time over wall time, so 60 s recognised in 12 s gives 5 and higher
// is faster; it is 0 when no time was measured. The mean confidence is taken over runs, not words,
// and is null when no run carried one.
Json statistics(const std::string& engine, const std::string& locale, double downloadSeconds,
                double duration, double wallSeconds, size_t results,
                const std::vector<TranscriptSegment>& segments, const ResultConversion& counts) {
    // Counted after conversion, so punctuation attached to a word adds nothing.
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

// Exit status 4 is shared with RecognizerChoice, which throws this for a model that was not found.
Recognizer::Failure Recognizer::Failure::assetsUnavailable(const std::string& detail) {
    return Failure("speech assets unavailable: " + detail, 4);
}

Recognizer::Failure Recognizer::Failure::unavailable(const std::string& recognizer) {
    return Failure(recognizer + " is not available on this machine", 5);
}

std::string Recognizer::locale(const Engine& engine, const std::string& localeId) {
    // Asked first: an unavailable engine gives status 5 even when the locale is unsupported as
    // well.
    if (!engine.isAvailable()) {
        throw Failure::unavailable(engine.name());
    }
    auto locale = engine.supportedLocale(localeId);
    if (!locale) {
        throw Failure::localeUnsupported(localeId, engine.name());
    }
    return std::move(*locale);
}

std::pair<std::string, std::string> Recognizer::status(Engine& engine,
                                                       const std::string& localeId) {
    auto found = locale(engine, localeId);
    // Asked before the return moves `found` away.
    const auto status = engine.assetStatus(found);
    return {std::move(found), statusWord(status)};
}

double Recognizer::install(Engine& engine, const std::string& localeId,
                           const StageProgress& progress) {
    return prepare(engine, localeId, progress).downloadSeconds;
}

Recognizer::Prepared Recognizer::prepare(Engine& engine, const std::string& localeId,
                                         const StageProgress& progress) {
    Prepared prepared{locale(engine, localeId)};
    // Assets already there mean no progress report and a download time of 0.
    if (engine.assetStatus(prepared.locale) == AssetStatus::installed) {
        return prepared;
    }
    const auto started = std::chrono::steady_clock::now();
    try {
        engine.installAssets(prepared.locale, [&](double fraction) {
            progress(contract::progressStages::kAssets, fraction);
        });
    } catch (const std::exception& error) {
        // The engine's own message is kept as the detail, while the exit status becomes 4.
        throw Failure::assetsUnavailable(error.what());
    }
    // Ends the stage at 1 whatever fraction the engine told last; a failed installation does not
    // get here.
    progress(contract::progressStages::kAssets, 1);
    prepared.downloadSeconds = foundation::secondsSince(started);
    return prepared;
}

Recognizer::Output Recognizer::run(Engine& engine, const Prepared& prepared,
                                   const platform::speech::Recording& recording, unsigned threads,
                                   const StageProgress& progress) {
    const double duration =
        static_cast<double>(recording.sampleCount()) / platform::speech::kSampleRate;
    RecognizeProgress recognizeProgress(progress);
    const auto started = std::chrono::steady_clock::now();
    const auto results =
        engine.recognise({prepared.locale, recording, threads},
                         [&](double fraction) { recognizeProgress.report(fraction); });
    // Taken before the conversion below, so the wall time and the realtime factor cover the
    // engine's work alone.
    const double wallSeconds = foundation::secondsSince(started);
    progress(contract::progressStages::kRecognize, 1);

    // One object for all results, because its counters add up over the whole recording.
    ResultConversion conversion;
    std::vector<TranscriptSegment> segments;
    for (const auto& result : results) {
        // A result without words leaves no segment, so `segmentCount` can be lower than
        // `resultCount`.
        if (auto segment = conversion.convert(result)) {
            segments.push_back(std::move(*segment));
        }
    }
    // Built before the return, which moves `segments` away.
    Json stats = statistics(engine.name(), prepared.locale, prepared.downloadSeconds, duration,
                            wallSeconds, results.size(), segments, conversion);
    return {std::move(segments), std::move(stats)};
}

}  // namespace quillery
