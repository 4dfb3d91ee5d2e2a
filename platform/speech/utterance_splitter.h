#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace platform::speech {

struct SampleRange {
    size_t begin = 0;
    size_t end = 0;
};

// Cuts 16 kHz audio at its pauses into utterances of speech, each padded with a little of the
// pause around it and none longer than `maxSeconds` (a longer one is cut at its quietest point).
// Silent audio gives no utterance.
std::vector<SampleRange> splitAtPauses(std::span<const float> samples, double maxSeconds = 25.0);

}  // namespace platform::speech
