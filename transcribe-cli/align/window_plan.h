#pragma once

#include <cstddef>
#include <vector>

#include "transcribe-cli/transcript/transcript.h"
#include "transcribe-cli/windowing/windowing.h"

// The first pass of a re-timing: what each segment holds, the windows of those whose words can
// place them, and whether the model work stays within bounds.
namespace quillery {

struct SegmentPlan {
    enum class Kind {
        untouched,  // no words
        timed,      // aligned window by window where its words' times place the windows
        untimed,    // placed by anchoring its words in the audio around it
    };
    Kind kind = Kind::untouched;
    std::vector<WordIn> words;
    double start = 0, end = 0;
    std::vector<Window> windows;  // timed segments only
};

// One plan per segment; `untimedWords` takes every segment's words as having no usable times
// (a script read as plain text). Throws AlignError when the segments would run the model over
// much more audio than there is (they overlap too much).
std::vector<SegmentPlan> planSegments(const std::vector<TranscriptSegment>& segments,
                                      size_t sampleCount, bool untimedWords);

}  // namespace quillery
