#pragma once

#include <span>

namespace quillery::CTC {

// True when `frames` can give every target a frame and a blank between equal neighbours.
inline bool alignmentIsPossible(int frames, std::span<const int> targets) {
    if (targets.empty() || frames <= 0) {
        return false;
    }
    size_t repeats = 0;
    for (size_t j = 0; j + 1 < targets.size(); ++j) {
        repeats += targets[j + 1] == targets[j] ? 1 : 0;
    }
    return static_cast<size_t>(frames) >= targets.size() + repeats;
}

}  // namespace quillery::CTC
