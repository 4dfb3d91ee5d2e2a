#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Cutting a segment's words into alignment windows at its widest pauses, so that no model run
// is longer than `maxWindow`.
namespace quillery {

// One word handed to alignment.
struct WordIn {
    std::string text;
    double time = 0;
    double dur = 0;
};

// Word indices [begin, end) of a segment and the seconds they span before margins.
struct Window {
    size_t begin = 0;
    size_t end = 0;
    double from = 0;
    double to = 0;
};

namespace windowing {

// Seconds of context added on each side of a window.
inline constexpr double margin = 0.25;
// The longest window, margins included; only a single longer word exceeds it.
inline constexpr double maxWindow = 32;

// Windows covering all words in order, each as long as fits.
std::vector<Window> split(const std::vector<WordIn>& words, double start, double end);

}  // namespace windowing
}  // namespace quillery
