#include "transcribe-cli/refine/word_refinement.h"

#include <algorithm>
#include <atomic>

#include "foundation/mutex.h"
#include "foundation/parallel_for.h"
#include "transcribe-cli/windowing/windowing.h"

namespace quillery::refine {
namespace {

// Each search holds a decoder of its own, some 27 MB; past four at once the acoustic model's
// part of the alignment, which runs before, takes longer than the searches.
constexpr size_t kMostSearchesAtOnce = 4;

// Words [begin, end) searched over the audio from `from` to `to` seconds.
struct SearchWindow {
    size_t begin = 0, end = 0;
    double from = 0, to = 0;
};

// Widens each window into the pauses on either side: half of the pause to the next window's
// words, and no more than the margin; every window stays inside lo..hi.
void reachIntoPauses(std::vector<SearchWindow>& windows, double lo, double hi) {
    std::vector<double> reach(windows.size() + 1, kWindowMarginSeconds);  // [k]: before window k
    for (size_t k = 1; k < windows.size(); ++k) {
        reach[k] = std::clamp((windows[k].from - windows[k - 1].to) / 2, 0.0, kWindowMarginSeconds);
    }
    for (size_t k = 0; k < windows.size(); ++k) {
        auto& window = windows[k];
        window.from = std::clamp(window.from - reach[k], lo, hi);
        window.to = std::clamp(window.to + reach[k + 1], window.from, hi);
    }
}

// The windows of every run of words that may share windows, cut by the aligner's windowing and
// reaching into the pauses around them.
std::vector<SearchWindow> searchWindows(const std::vector<CoarseWord>& words, double duration) {
    std::vector<SearchWindow> windows;
    for (size_t lo = 0; lo < words.size();) {
        size_t hi = lo + 1;
        while (hi < words.size() && !words[hi].afterBreak) {
            ++hi;
        }
        std::vector<WordIn> run;
        run.reserve(hi - lo);
        for (size_t i = lo; i < hi; ++i) {
            const auto [start, end] = words[i].edges;
            run.push_back({words[i].text, start, end - start});
        }
        for (const auto& w :
             windowing::split(run, run.front().time, run.back().time + run.back().dur)) {
            windows.push_back({lo + w.begin, lo + w.end, w.from, w.to});
        }
        lo = hi;
    }
    reachIntoPauses(windows, 0, duration);
    return windows;
}

// A window's words, one segment's to a piece, each piece reaching into the pauses around it
// but not out of the window.
std::vector<SearchWindow> segmentPieces(const std::vector<CoarseWord>& words,
                                        const SearchWindow& window) {
    std::vector<SearchWindow> pieces;
    for (size_t i = window.begin; i < window.end; ++i) {
        if (pieces.empty() || words[i].startsSegment) {
            pieces.push_back({i, i + 1, words[i].edges.first, words[i].edges.second});
        } else {
            pieces.back().end = i + 1;
            pieces.back().to = std::max(pieces.back().to, words[i].edges.second);
        }
    }
    reachIntoPauses(pieces, window.from, window.to);
    return pieces;
}

// Searches a window's words over its audio; true, with their edges in `edges`, when the search
// passed through every word.
bool search(Refiner& refiner, const std::vector<CoarseWord>& words, std::span<const float> audio,
            const SearchWindow& window, std::vector<Edges>& edges) {
    std::vector<std::string> texts;
    std::vector<Edges> times(edges.begin() + static_cast<std::ptrdiff_t>(window.begin),
                             edges.begin() + static_cast<std::ptrdiff_t>(window.end));
    for (size_t i = window.begin; i < window.end; ++i) {
        texts.push_back(words[i].text);
    }
    const auto first = static_cast<size_t>(window.from * kSampleRate);
    const auto last = std::min(audio.size(), static_cast<size_t>(window.to * kSampleRate));
    if (first >= last ||
        !refiner.refineWindow(texts, audio.subspan(first, last - first), secondsOf(first), times)) {
        return false;
    }
    std::copy(times.begin(), times.end(),
              edges.begin() + static_cast<std::ptrdiff_t>(window.begin));
    return true;
}

}  // namespace

RefinedWords refineWords(Refiner& refiner, const std::vector<CoarseWord>& words,
                         std::span<const float> audio,
                         const std::function<void(double)>& progress) {
    RefinedWords result;
    result.edges.reserve(words.size());
    for (const auto& word : words) {
        result.edges.push_back(word.edges);
    }
    if (words.empty()) {
        return result;
    }
    const auto windows = searchWindows(words, secondsOf(audio.size()));

    // Each window writes only its own words.
    std::atomic<int> refined{0};
    foundation::Mutex progressLock;
    size_t done = 0;
    const size_t searches = std::min(refiner.threads(), kMostSearchesAtOnce);
    foundation::parallelFor(windows.size(), searches, [&] {
        return [&](size_t k) {
            // A window the search cannot pass through (the recogniser heard words twice, or
            // words nobody said) is searched again a segment at a time, so that only the
            // segments holding such words keep their coarse edges.
            if (search(refiner, words, audio, windows[k], result.edges)) {
                ++refined;
            } else {
                const auto pieces = segmentPieces(words, windows[k]);
                for (size_t p = 0; pieces.size() > 1 && p < pieces.size(); ++p) {
                    search(refiner, words, audio, pieces[p], result.edges);
                }
            }
            foundation::MutexLock lock(progressLock);
            ++done;
            if (progress) {
                progress(static_cast<double>(done) / static_cast<double>(windows.size()));
            }
        };
    });
    if (progress) {
        progress(1);
    }
    // Windows search apart: where two meet, the later never starts before the earlier ends.
    for (size_t i = 1; i < words.size(); ++i) {
        if (!words[i].afterBreak) {
            auto& [start, end] = result.edges[i];
            start = std::max(start, result.edges[i - 1].second);
            end = std::max(end, start);
        }
    }
    result.windows = static_cast<int>(windows.size());
    result.refinedWindows = refined;
    return result;
}

}  // namespace quillery::refine
