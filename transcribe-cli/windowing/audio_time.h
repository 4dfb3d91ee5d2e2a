#pragma once

#include <cstddef>
#include <utility>

#include "platform/audio/samples.h"

namespace quillery {

// Samples per second of all audio the aligners work on.
inline constexpr double kSampleRate = platform::audio::kSampleRate;

using WordTime = std::pair<double, double>;  // start, end in seconds from the start of the audio

// The sample at `seconds`, truncated toward zero and kept inside the audio (NaN gives 0).
size_t sampleAt(double seconds, size_t sampleCount);

// The seconds `sampleCount` samples last.
inline double secondsOf(size_t sampleCount) {
    return static_cast<double>(sampleCount) / kSampleRate;
}

}  // namespace quillery
