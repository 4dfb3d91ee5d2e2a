#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "transcribe-cli/refine/refiner.h"

// The refinement of a whole document's words at once. Its windows are cut where the words
// pause, not where the recogniser's segments end: a segment's end often falls inside its last
// word, or its next segment starts a second early, and a search held inside such a window puts
// the word where the window lets it.
namespace quillery::refine {

// A word with its coarse edges. `afterBreak` keeps it out of the window of the word before it
// (a segment that was not aligned lies between them); `startsSegment` marks the first word of a
// recogniser's segment.
struct CoarseWord {
    std::string text;
    Edges edges;
    bool afterBreak = false;
    bool startsSegment = false;
};

struct RefinedWords {
    std::vector<Edges> edges;  // one pair per word, in order
    int windows = 0;           // windows searched
    int refinedWindows = 0;    // of which the search passed through every word at once
};

// Seconds of audio searched on each side of a window's words at most; between two windows
// each gets half the pause.
inline constexpr double kWindowMarginSeconds = 1.0;

// Refines every word's edges, window by window, each window as long as the aligner's longest
// and cut at the widest pauses; up to the refiner's threads of windows (four at most) are
// searched at once. `progress` (0..1) is called by one searching thread at a time. Without a
// decoder the edges come back as they went in.
RefinedWords refineWords(Refiner& refiner, const std::vector<CoarseWord>& words,
                         std::span<const float> audio,
                         const std::function<void(double)>& progress = {});

}  // namespace quillery::refine
