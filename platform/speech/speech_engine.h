#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/samples.h"

// The on-device speech transcriber: its name, the locales it supports, their downloadable assets,
// and the recognition of a whole recording into final results, in order. An engine whose own API
// is asynchronous hides that inside `recognise`.
namespace platform::speech {

// The rate of every recording an engine is given: one channel, 16 kHz.
inline constexpr double kSampleRate = audio::kSampleRate;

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

// The share of a piece of work done, from 0 to 1; called from any thread, perhaps out of order.
using Progress = std::function<void(double fraction)>;

// A recording at kSampleRate, which an engine reads in the pieces it works on: an hour of it need
// not be held while it is decoded.
class Recording {
  public:
    virtual ~Recording() = default;
    virtual size_t sampleCount() const = 0;
    // The 16-bit samples from `begin` on, at most `count` of them; from any thread.
    virtual std::vector<int16_t> samples(size_t begin, size_t count) const = 0;
};

struct RecognitionRequest {
    std::string locale;  // a supported locale's identifier, as `supportedLocale` gave it
    const Recording& recording;
    unsigned threads = 1;  // the most threads the recognition may compute on
};

class SpeechEngine {
  public:
    virtual ~SpeechEngine() = default;
    // The engine's name, as the statistics give it.
    virtual std::string name() const = 0;
    virtual bool isAvailable() const = 0;
    // The identifier of the supported locale equivalent to `identifier`, or nothing.
    virtual std::optional<std::string> supportedLocale(const std::string& identifier) const = 0;
    // The state of the locale's assets; an engine may read them to tell, and throws when they
    // are damaged.
    virtual AssetStatus assetStatus(const std::string& locale) const = 0;
    // Downloads and installs the locale's assets, reporting the share done; throws
    // std::runtime_error when they cannot be installed.
    virtual void installAssets(const std::string& locale, const Progress& progress) = 0;
    // The results of the whole recording, in audio order, reporting the share analysed. Throws
    // when recognition fails; no result is returned then.
    virtual std::vector<Result> recognise(const RecognitionRequest& request,
                                          const Progress& progress) = 0;
};

}  // namespace platform::speech
