#include "transcribe-cli/align/windowing.h"

#include <algorithm>
#include <limits>

namespace quillery::Windowing {
namespace {

// Splits words [lo, hi) spanning from..to at the first of its widest pauses, again and again,
// until every piece fits a window.
void splitAtWidestPause(const std::vector<WordIn>& words, size_t lo, size_t hi, double from,
                        double to, std::vector<Window>& windows) {
    if ((to - from) + 2 * margin <= maxWindow || hi - lo < 2) {
        windows.push_back({lo, hi, from, to});
        return;
    }
    size_t split = lo + 1;
    double widest = -std::numeric_limits<double>::infinity();
    for (size_t k = lo + 1; k < hi; ++k) {
        const double gap = words[k].time - (words[k - 1].time + words[k - 1].dur);
        if (gap > widest) {
            widest = gap;
            split = k;
        }
    }
    // The left part ends where its last word ends, the right part starts where its first word
    // starts, never beyond the outer bounds.
    splitAtWidestPause(words, lo, split, from,
                       std::max(from, words[split - 1].time + words[split - 1].dur), windows);
    splitAtWidestPause(words, split, hi, std::min(to, words[split].time), to, windows);
}

}  // namespace

std::vector<Window> split(const std::vector<WordIn>& words, double start, double end) {
    std::vector<Window> windows;
    splitAtWidestPause(words, 0, words.size(), start, end, windows);
    return windows;
}

}  // namespace quillery::Windowing
