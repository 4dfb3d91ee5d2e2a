#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The on-device speech transcriber: supported locales, its downloadable assets, and an analyzer
// that turns a whole audio file into final results, in order.
namespace platform::speech {

struct TimeRange {
    double start = 0;
    double duration = 0;
};

// One run of a result's attributed text, with the attributes it carries.
struct Run {
    std::string text;
    std::optional<TimeRange> timeRange;
    std::optional<double> confidence;
};

struct Result {
    std::vector<Run> runs;
    TimeRange range;
};

enum class AssetStatus { unsupported, supported, downloading, installed, unknown };

// A transcriber configured for one locale: final results only, each run with its time range and
// confidence.
class Transcriber {
  public:
    virtual ~Transcriber() = default;
    virtual std::string localeIdentifier() const = 0;
};

class InstallationRequest {
  public:
    virtual ~InstallationRequest() = default;
    virtual double fractionCompleted() const = 0;  // may be read from any thread
    virtual void downloadAndInstall() = 0;         // throws std::runtime_error on failure
};

// The results of an analyzer, in order. `next` blocks until the next result, returns nothing
// once the analyzer has finished, and throws when recognition failed.
class ResultSequence {
  public:
    virtual ~ResultSequence() = default;
    virtual std::optional<Result> next() = 0;
};

class Analyzer {
  public:
    virtual ~Analyzer() = default;
    // Feeds the whole audio file; returns the time of the last sample analysed, if known.
    virtual std::optional<double> analyzeSequence(const std::filesystem::path& audio) = 0;
    virtual void finalizeAndFinish(double through) = 0;
    virtual void finalizeAndFinishThroughEndOfInput() = 0;
    // Asks for the share of the analysis done (0 to 1) while `analyzeSequence` runs, from any
    // thread; an analyzer that cannot tell never calls it.
    virtual void observeProgress(std::function<void(double)> observer) { (void)observer; }
};

class SpeechEngine {
  public:
    virtual ~SpeechEngine() = default;
    // The engine's name, as the statistics give it.
    virtual std::string name() const = 0;
    virtual bool isAvailable() const = 0;
    // The identifier of the supported locale equivalent to `identifier`, or nothing.
    virtual std::optional<std::string> supportedLocale(const std::string& identifier) const = 0;
    virtual std::shared_ptr<Transcriber> makeTranscriber(const std::string& locale) = 0;
    virtual AssetStatus assetStatus(const Transcriber& transcriber) const = 0;
    // A request that installs the transcriber's assets, nothing when none is needed; throws
    // std::runtime_error when no request can be made.
    virtual std::unique_ptr<InstallationRequest> assetInstallationRequest(
        const Transcriber& transcriber) = 0;
    // The results of the transcriber; the sequence ends after its analyzer finishes.
    virtual std::shared_ptr<ResultSequence> results(const std::shared_ptr<Transcriber>& t) = 0;
    virtual std::unique_ptr<Analyzer> makeAnalyzer(const std::shared_ptr<Transcriber>& t) = 0;
};

// The machine's own engine.
SpeechEngine& systemSpeechEngine();

}  // namespace platform::speech
