#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/speech/speech_engine.h"

namespace speech {

// The rate of the audio that is cut into utterances, and that they are decoded at: the rate of
// every recording the engines are given.
inline constexpr double kUtteranceSampleRate = platform::speech::kSampleRate;

struct SampleRange {
    size_t begin = 0;
    size_t end = 0;
};

// Cuts 16 kHz audio into utterances for decoding. The cut only chooses where utterances meet:
// in the pauses (the quietest stretches), so that no utterance is shorter than a few seconds
// unless the recording is, nor longer than `maxSeconds` (a longer stretch is cut at its
// quietest point). The utterances cover the recording without gap or overlap, except for
// stretches that are provably silent (every frame below the absolute silence level), which are
// left out; silent audio gives no utterance.
std::vector<SampleRange> splitAtPauses(std::span<const float> samples, double maxSeconds = 25.0);
// The same cut of 16-bit samples, as of the floats they read as.
std::vector<SampleRange> splitAtPauses(std::span<const int16_t> samples, double maxSeconds = 25.0);

// Joins consecutive utterances into windows of at most `maxSeconds` from the first one's start to
// the last one's end (the silence between them included), for a recogniser that reads a fixed
// stretch of audio at a time. Each utterance lies in exactly one window, in order; an utterance
// longer than `maxSeconds` is a window of its own.
std::vector<SampleRange> joinIntoWindows(const std::vector<SampleRange>& utterances,
                                         double maxSeconds);

}  // namespace speech
