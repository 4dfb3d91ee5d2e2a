#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The acoustic model's 29-label alphabet, the reading of transcript words as label sequences,
// and CTC forced alignment of those sequences against per-frame log-probabilities.
namespace quillery::CTC {

// Blank, word separator, then letters by frequency and the apostrophe; a label's id is its index.
constexpr std::string_view labels() {
    return "-|ETAONIHSRDLUMWCFGYPBVK'XJQZ";
}
constexpr int labelCount = 29;
constexpr int blank = 0;
constexpr int separator = 1;

// A transcript word as label text: only "A" to "Z" and the apostrophe, numbers read as words.
std::string labelText(std::string_view word);

// English words for the number in a word holding at least one ASCII digit ("$5,000" gives
// "dollars five thousand"); lower case, single spaces.
std::string spellNumber(std::string_view text);

// English words for a non-negative integer below one trillion.
std::string spell(uint64_t n);

// The reading of a year from 1000 to 2100 ("nineteen oh-five").
std::string year(uint64_t n);

// The words of a text as the aligner reads them, for comparing recognised text with a reference:
// each word's label text, words broken at white space, hyphens and dashes (as reference
// transcripts write compounds), a number giving one word for each word it is spelled with, and
// apostrophes at a word's edges dropped as quotation marks. Words with no label text are left out.
std::vector<std::string> labelWords(std::string_view text);

// The label ids of a word (2 to 28), empty when nothing of it can be spoken as a label.
std::vector<int> labelIds(std::string_view word);

// The targets of words spoken one after another: their label ids, a separator between two words;
// words of which nothing can be spoken are left out. From word `first` on, as many whole words as
// `maxLabels` labels hold (the first speakable one always).
struct WordTargets {
    std::vector<int> targets;
    std::vector<size_t> wordEnds;  // index in `targets` of each word's last label
    std::vector<size_t> words;     // the words given labels, by index
};
WordTargets wordTargets(const std::vector<std::vector<int>>& labelIdsOfWords, size_t first = 0,
                        double maxLabels = std::numeric_limits<double>::infinity());

using Path = std::vector<int>;
using Span = std::pair<int, int>;

// The most probable frame-by-frame labelling that spells `targets` exactly, one label id per
// frame, or nothing when no alignment exists. `logProbs` is frame-major, `classes` wide.
std::optional<Path> forcedAlign(std::span<const float> logProbs, int frames, int classes,
                                std::span<const int> targets);

// A forced alignment of the first `words` words of a target sequence.
struct PrefixAlignment {
    Path path;
    size_t words = 0;
};

// The most probable labelling of all frames that spells a prefix of `targets` made of whole
// words, or none at all (every frame a blank): for stretches of audio that hold an unknown part
// of a longer text. `wordEnds` gives the index in `targets` of each word's last label, in order.
// Nothing when no such labelling exists.
std::optional<PrefixAlignment> forcedAlignPrefix(std::span<const float> logProbs, int frames,
                                                 int classes, std::span<const int> targets,
                                                 std::span<const size_t> wordEnds);

// The same recurrence written one state at a time: the reference the vector version must match
// bit for bit.
std::optional<Path> forcedAlignScalar(std::span<const float> logProbs, int frames, int classes,
                                      std::span<const int> targets);

// The frame range [start, end) of each word that received frames, in order.
std::vector<Span> wordSpans(const Path& path);

// The built-in checks of normalisation and alignment; empty when all pass.
std::vector<std::string> selfTest();

}  // namespace quillery::CTC
