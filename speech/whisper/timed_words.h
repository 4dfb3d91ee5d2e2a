#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace speech::whisper {

struct TimedWord {
    std::string text;  // with its punctuation
    double start = 0;  // seconds, start < end
    double end = 0;
};

// The words of a segment's text, split at whitespace, with punctuation that stands alone joined
// to the word before it (or after it, at the start). The segment's time is shared out over them
// in order by their lengths in characters; a segment with no time gets one timestamp's worth.
std::vector<TimedWord> timedWords(std::string_view text, double start, double end);

}  // namespace speech::whisper
