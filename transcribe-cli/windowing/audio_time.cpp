/*
 * Converts seconds to a sample index clamped to the audio.
 */
#include "transcribe-cli/windowing/audio_time.h"

#include <cmath>

namespace quillery {

size_t sampleAt(double seconds, size_t sampleCount) {
    const double index = std::trunc(seconds * kSampleRate);
    if (!(index > 0)) {
        return 0;
    }
    // Bounded before the cast, which is undefined when out of range.
    return index >= static_cast<double>(sampleCount) ? sampleCount : static_cast<size_t>(index);
}

}  // namespace quillery
