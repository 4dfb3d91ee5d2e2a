#pragma once

#include <optional>
#include <string>
#include <vector>

#include "transcribe-cli/transcript/transcript.h"

namespace quillery::captions {

// The broadcast rules a caption follows; times in milliseconds.
struct CaptionRules {
    int maxLineWidth = 42;
    int maxLineCount = 2;
    long long maxCaptionMs = 7000;
    long long minCaptionMs = 1000;
    long long minGapMs = 83;  // two frames at 24 per second
};

struct TimedWord {
    std::string text;
    long long startMs = 0;
    long long endMs = 0;
    std::optional<double> confidence;
};

struct Caption {
    long long startMs = 0;
    long long endMs = 0;
    std::vector<std::string> lines;
    std::vector<TimedWord> words;
    std::vector<size_t> lineWordCounts;  // how many of `words` each line holds
};

// The words of every segment of a transcript, in order, times rounded to the millisecond and
// none before 0; a word without a usable text is left out.
std::vector<std::vector<TimedWord>> segmentWords(const Transcript& transcript);

// Characters as a reader counts them: code points, not bytes.
size_t displayWidth(const std::string& text);

// The captions of a transcript: a caption never spans two segments, never breaks a
// word, and breaks at punctuation and pauses before it breaks for length.
std::vector<Caption> layoutCaptions(const Transcript& transcript, const CaptionRules& rules);

// The words broken into the fewest lines of at most `maxLineWidth` characters (a longer word
// has a line of its own), of roughly equal length, at punctuation where it can: how many words
// each line holds.
std::vector<size_t> breakLines(const std::vector<TimedWord>& words, int maxLineWidth);

}  // namespace quillery::captions
