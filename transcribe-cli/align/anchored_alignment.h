#pragma once

#include <optional>
#include <span>
#include <vector>

#include "transcribe-cli/align/acoustic_model_runner.h"
#include "transcribe-cli/align/window_alignment.h"
#include "transcribe-cli/align/window_plan.h"
#include "transcribe-cli/windowing/audio_time.h"
#include "transcribe-cli/windowing/windowing.h"

// Placing the words of a text spoken somewhere in a stretch of audio when their times are not
// known (a script, or a transcript whose times are all alike): the audio is walked in windows of
// the model's length, each forced-aligned against as much of the text as the window can hold
// with its end left free; the words that end well inside a window are kept as anchors and the
// next window starts after the last of them. Memory stays that of one window however long the
// text is. The words are then aligned again window by window between their anchors.
namespace quillery {

// Seconds at the end of an anchoring window whose words are left to the next window, which
// hears them with what follows.
inline constexpr double kUncertainEnd = 4.0;
// The most labels one anchoring window is given, per second of audio: more than the fastest
// speech spells.
inline constexpr double kLabelsPerSecond = 30.0;

struct Anchors {
    std::vector<std::optional<WordTime>> times;  // one per word; none where it was not placed
    int windows = 0;                             // model runs made
};

// The words placed in audio [from, to] seconds, in order. Words that nothing of can be spoken
// are not placed; nor are words left over when the audio ends. Model failures pass on.
Anchors anchor(Aligner& aligner, const std::vector<WordIn>& words, std::span<const float> audio,
               double from, double to);

// A time for every word: the placed ones as they are, each run of others spread evenly between
// the placed words around it (or `from` and `to`).
std::vector<WordTime> interpolate(const std::vector<std::optional<WordTime>>& times, double from,
                                  double to);

// The words of the untimed segments from `first` to the next timed one, placed by anchoring in
// the stretch of audio between the timed segments around them.
struct AnchoredRun {
    std::vector<WordTime> times;
    std::vector<bool> placed;  // anchored, or nothing of it can be spoken
};
AnchoredRun anchorRun(Aligner& aligner, const std::vector<SegmentPlan>& plans, size_t first,
                      std::span<const float> audio, int& modelRuns);

// A segment placed by anchoring, aligned again window by window between its anchors; the words
// of a window that cannot be aligned keep the anchored (or interpolated) times.
SegmentTimes alignBetweenAnchors(Aligner& aligner, const std::vector<WordIn>& words,
                                 std::vector<WordTime> anchored, bool allPlaced,
                                 std::span<const float> audio, int& modelRuns);

}  // namespace quillery
