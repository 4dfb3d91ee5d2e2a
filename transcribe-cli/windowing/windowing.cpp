#include "transcribe-cli/windowing/windowing.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillery::windowing {
namespace {

constexpr size_t kNone = std::numeric_limits<size_t>::max();

// The pause before word k (k >= 1); a pause that is not a number never wins a comparison.
double gapBefore(const std::vector<WordIn>& words, size_t k) {
    const double gap = words[k].time - (words[k - 1].time + words[k - 1].dur);
    return std::isnan(gap) ? -std::numeric_limits<double>::infinity() : gap;
}

// The tree of splits: the root is the first of the widest pauses of all words, and the children
// of a split are the splits of the words on either side. Built in one pass with a stack, so that
// finding the widest pause of every piece costs nothing, however the pauses are laid out.
struct SplitTree {
    std::vector<size_t> left, right;  // child split indices, or kNone; index k is the gap before k
    size_t root = kNone;
};

SplitTree splitTree(const std::vector<WordIn>& words) {
    SplitTree tree;
    tree.left.assign(words.size(), kNone);
    tree.right.assign(words.size(), kNone);
    std::vector<double> gaps(words.size(), 0);
    std::vector<size_t> spine;  // splits whose right side is still open, widest first
    for (size_t k = 1; k < words.size(); ++k) {
        gaps[k] = gapBefore(words, k);
        size_t last = kNone;
        // Ties go to the earliest, so only a strictly wider pause becomes the parent.
        while (!spine.empty() && gaps[spine.back()] < gaps[k]) {
            last = spine.back();
            spine.pop_back();
        }
        tree.left[k] = last;
        if (!spine.empty()) {
            tree.right[spine.back()] = k;
        }
        spine.push_back(k);
    }
    tree.root = spine.empty() ? kNone : spine.front();
    return tree;
}

}  // namespace

std::vector<Window> split(const std::vector<WordIn>& words, double start, double end) {
    std::vector<Window> windows;
    if (words.empty()) {
        return windows;
    }
    const SplitTree tree = splitTree(words);
    // A piece: words [lo, hi) from..to, and the split that divides it when it is too long. The
    // stack holds the pieces still to cut, the next in word order on top.
    struct Piece {
        size_t lo, hi;
        double from, to;
        size_t split;
    };
    std::vector<Piece> pending = {{0, words.size(), start, end, tree.root}};
    while (!pending.empty()) {
        const Piece piece = pending.back();
        pending.pop_back();
        if ((piece.to - piece.from) + 2 * margin <= maxWindow || piece.hi - piece.lo < 2) {
            windows.push_back({piece.lo, piece.hi, piece.from, piece.to});
            continue;
        }
        const size_t s = piece.split;
        // The left part ends where its last word ends, the right part starts where its first
        // word starts, never beyond the outer bounds.
        pending.push_back(
            {s, piece.hi, std::min(piece.to, words[s].time), piece.to, tree.right[s]});
        pending.push_back({piece.lo, s, piece.from,
                           std::max(piece.from, words[s - 1].time + words[s - 1].dur),
                           tree.left[s]});
    }
    return windows;
}

}  // namespace quillery::windowing
