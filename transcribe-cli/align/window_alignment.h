#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "transcribe-cli/align/acoustic_model_runner.h"
#include "transcribe-cli/windowing/audio_time.h"
#include "transcribe-cli/windowing/windowing.h"

// Forced alignment of one window of words against the acoustic model, and of a segment's words
// window by window.
namespace quillery {

// A window shorter than this is widened to it.
inline constexpr double minWindow = 0.5;
// A window with fewer samples than this (a quarter second) is not run through the model.
inline constexpr size_t kMinimumWindowSamples = 4000;

// One window's alignment: the word times, or the reason there are none.
struct WindowAlignment {
    std::optional<std::vector<WordTime>> times;
    const char* failure = nullptr;  // an alignment reason when `times` is empty
};
// One window's words aligned between `from` and `to` seconds: one time per word, or the reason
// the window cannot be aligned (too short, nothing speakable, no path, scores that are not all
// finite).
WindowAlignment alignWindow(Aligner& aligner, const std::vector<WordIn>& words,
                            std::span<const float> audio, double from, double to);

// The stretch of audio a window from..to is run over: kept inside the audio and widened to
// `minWindow` where it can be.
std::pair<double, double> windowBounds(double from, double to, double duration);

// Log-probabilities the alignment can trust: minus infinity (impossible) is one, NaN and plus
// infinity are not.
bool usableScores(const std::vector<float>& values);

// The outcome of one segment: its words' times, and the reason when it was not aligned.
struct SegmentTimes {
    std::vector<WordTime> times;
    const char* failure = nullptr;
};

// A segment's words aligned in its windows (margins added); the first window that cannot be
// aligned ends it. `modelRuns` counts the windows run.
SegmentTimes alignInWindows(Aligner& aligner, const std::vector<WordIn>& words,
                            const std::vector<Window>& windows, std::span<const float> audio,
                            int& modelRuns);

}  // namespace quillery
