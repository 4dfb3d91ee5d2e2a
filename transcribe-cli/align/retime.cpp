/*
 * Replaces the word times of a transcript with times found by forced alignment, segment by
 * segment. Each segment is split at its widest pauses into windows the model can take, each window
 * is aligned with a margin around it, and the pieces are joined again in word order. A segment
 * gets new times only if all its windows align; otherwise it keeps the ones it came with. The work
 * is done on a copy of the segments that is stored in the document at the very end, so an
 * exception leaves the document as it was.
 */
#include <algorithm>
#include <cmath>

#include "foundation/rounding.h"
#include "transcribe-cli/align/aligner.h"
#include "transcribe-cli/ctc/ctc.h"

namespace quillery {

using foundation::Json;

namespace {

// A quarter of a second at 16 kHz; a shorter stretch is not given to the model.
constexpr size_t kMinimumWindowSamples = 4000;

// A JSON number as a double; anything else, a missing value included, gives the default.
double num(const Json* value, double fallback) {
    return value != nullptr && value->is_number() ? value->get<double>() : fallback;
}

// The pointer refers into `object` and holds only as long as that member is neither removed nor
// moved. Null stands for a missing member, which `num` and `isListOfObjects` accept.
const Json* member(const Json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// The sample at `seconds`, truncated toward zero and kept inside the audio (NaN gives 0).
size_t sampleIndex(double seconds, size_t sampleCount) {
    const double index = std::trunc(seconds * Aligner::sampleRate);
    if (!(index > 0)) {
        return 0;
    }
    // The comparison is made in double before the cast, because converting a double too large for
    // `size_t` is undefined.
    return index >= static_cast<double>(sampleCount) ? sampleCount : static_cast<size_t>(index);
}

double rounded(double seconds) {
    return foundation::roundTo(seconds, 3);
}

// An empty array passes, so callers that need at least one element check for that themselves.
bool isListOfObjects(const Json* value) {
    return value != nullptr && value->is_array() &&
           std::all_of(value->begin(), value->end(), [](const Json& v) { return v.is_object(); });
}

// Each element must be an object. Each gives one entry, even without usable text, so that indexes
// here match those in the JSON when times are written back.
std::vector<WordIn> wordsOf(const Json& words) {
    std::vector<WordIn> result;
    for (const auto& word : words) {
        const Json* text = member(word, "word");
        result.push_back({text != nullptr && text->is_string() ? text->get<std::string>() : "",
                          num(member(word, "time"), 0), num(member(word, "dur"), 0)});
    }
    return result;
}

// Cuts words [lo, hi) in two at the widest silence until each piece fits a window. The left half
// is handled first, so windows are appended in word order and together cover each word once. Both
// halves are non-empty and smaller than the whole, so the recursion ends.
void goSplit(const std::vector<WordIn>& words, size_t lo, size_t hi, double from, double to,
             std::vector<Window>& windows) {
    // The margins count towards the limit because `retime` adds them on both sides when it aligns
    // the window. A single word cannot be divided and becomes a window even if it is too long; an
    // empty list gives one empty window.
    if ((to - from) + 2 * Aligner::margin <= Aligner::maxWindow || hi - lo < 2) {
        windows.push_back({lo, hi, from, to});
        return;
    }
    size_t split = lo + 1;
    // Starting at minus infinity lets a split be found even when all words overlap and each gap is
    // negative.
    double widest = -std::numeric_limits<double>::infinity();
    for (size_t k = lo + 1; k < hi; ++k) {
        const double gap = words[k].time - (words[k - 1].time + words[k - 1].dur);
        // Words at 0 to 1, 1.5 to 2 and 6 to 7 s have gaps of 0.5 and 4, so the split falls before
        // the third. Of equal gaps the earliest wins.
        if (gap > widest) {
            widest = gap;
            split = k;
        }
    }
    // The silence at the split belongs to neither half: the left ends with its last word and the
    // right begins with its first. The max and min keep a word lying outside the bounds from
    // turning a range backwards.
    goSplit(words, lo, split, from, std::max(from, words[split - 1].time + words[split - 1].dur),
            windows);
    goSplit(words, split, hi, std::min(to, words[split].time), to, windows);
}

// Gives label-less words a zero-length time at the end of the nearest timed word before them,
// or else at the start of the nearest timed word after them.
void timeFromNeighbours(std::vector<std::optional<WordTime>>& times) {
    // Filled in place, so a filled word serves as neighbour to the next: none, none, 2 to 3, none
    // becomes 2 to 2, 2 to 2, 2 to 3, 3 to 3.
    for (size_t i = 0; i < times.size(); ++i) {
        if (times[i]) {
            continue;
        }
        std::optional<WordTime> placed;
        for (size_t j = i; j-- > 0;) {
            if (times[j]) {
                placed = WordTime{times[j]->second, times[j]->second};
                break;
            }
        }
        for (size_t j = i + 1; !placed && j < times.size(); ++j) {
            if (times[j]) {
                placed = WordTime{times[j]->first, times[j]->first};
            }
        }
        times[i] = placed.value_or(WordTime{0, 0});
    }
}

struct SegmentResult {
    std::optional<std::vector<WordTime>> times;  // one per word when every window aligned
    int windowsTried = 0;
};

}  // namespace

std::vector<Window> Aligner::split(const std::vector<WordIn>& words, double start, double end) {
    std::vector<Window> windows;
    goSplit(words, 0, words.size(), start, end, windows);
    return windows;
}

// Times for all the words from one model run, or nothing when the stretch is too short, no word
// has labels or no alignment is found. Exceptions from the model pass through.
std::optional<std::vector<WordTime>> Aligner::align(const std::vector<WordIn>& words,
                                                    std::span<const float> audio, double from,
                                                    double to) {
    const double duration = static_cast<double>(audio.size()) / sampleRate;
    double end = std::min(to, duration);
    double start = std::max(from, 0.0);
    if (end - start < minWindow) {
        // Half the shortfall goes on each side. What is cut off at the audio's edge is not made up
        // on the other: 0.4 s missing with a start at 0.1 s moves the start by 0.1 only, to 0.
        const double widen = (minWindow - (end - start)) / 2;
        end = std::min(end + widen, duration);
        start = std::max(start - widen, 0.0);
    }
    if (!std::isfinite(start) || !std::isfinite(end)) {
        return std::nullopt;
    }
    const size_t first = sampleIndex(start, audio.size());
    const size_t last = sampleIndex(end, audio.size());
    // Written as an addition because `last - first` would wrap around if the range were reversed.
    if (last < first + kMinimumWindowSamples) {
        return std::nullopt;
    }

    std::vector<int> targets;
    // Maps each aligned word back to its index in `words`, since words without labels are left out
    // of `targets`.
    std::vector<size_t> keptWords;
    for (size_t i = 0; i < words.size(); ++i) {
        const auto ids = CTC::labelIds(words[i].text);
        if (ids.empty()) {
            continue;
        }
        if (!keptWords.empty()) {
            targets.push_back(CTC::separator);
        }
        targets.insert(targets.end(), ids.begin(), ids.end());
        keptWords.push_back(i);
    }
    // Decided before `logProbs`, so text that cannot be spoken costs no model run.
    if (keptWords.empty()) {
        return std::nullopt;
    }

    const auto output = logProbs(audio.subspan(first, last - first));
    const auto path = CTC::forcedAlign(output.values, output.frames, CTC::labelCount, targets);
    if (!path) {
        return std::nullopt;
    }
    const auto spans = CTC::wordSpans(*path);
    if (spans.size() != keptWords.size()) {
        return std::nullopt;
    }
    const double secondsPerFrame = static_cast<double>(last - first) / output.frames / sampleRate;
    std::vector<std::optional<WordTime>> times(words.size());
    for (size_t i = 0; i < spans.size(); ++i) {
        times[keptWords[i]] = WordTime{spans[i].first * secondsPerFrame + start,
                                       spans[i].second * secondsPerFrame + start};
    }
    // Fills each remaining gap, which is what allows the dereference in the loop below.
    timeFromNeighbours(times);
    std::vector<WordTime> result;
    for (const auto& time : times) {
        result.push_back(*time);
    }
    return result;
}

Json Aligner::retime(Json& document, std::span<const float> audio,
                     const ProgressCallback& progress) {
    const Json* segmentsIn = document.is_object() ? member(document, "segments") : nullptr;
    if (!isListOfObjects(segmentsIn)) {
        throw AlignError("transcript has no segments");
    }
    Json segments = *segmentsIn;
    int aligned = 0, fallback = 0, windows = 0;
    const size_t count = segments.size();
    for (size_t j = 0; j < count; ++j) {
        Json& segment = segments[j];
        const Json* wordList = member(segment, "words");
        // Such a segment is left without an "aligned" member and enters neither count, so the two
        // counts may add up to less than "segments".
        if (segment.empty() || !isListOfObjects(wordList) || wordList->empty()) {
            if (progress) {
                progress(double(j + 1) / double(count));
            }
            continue;
        }
        const auto words = wordsOf(*wordList);
        // A segment without its own bounds takes them from its first and last word.
        const double start = num(member(segment, "start"), words.front().time);
        const double end = num(member(segment, "end"), words.back().time + words.back().dur);
        std::vector<WordTime> times;
        bool failed = false;
        const auto segmentWindows = split(words, start, end);
        for (size_t w = 0; w < segmentWindows.size() && !failed; ++w) {
            const auto& window = segmentWindows[w];
            const std::vector<WordIn> windowWords(words.begin() + window.begin,
                                                  words.begin() + window.end);
            std::optional<std::vector<WordTime>> windowTimes;
            try {
                windowTimes = align(windowWords, audio, window.from - margin, window.to + margin);
            } catch (...) {
                if (progress) {
                    progress(double(j + 1) / double(count));
                }
                throw;
            }
            if (!windowTimes) {
                // Counts the windows tried, the failing one included: a failure in the second of
                // three adds 2.
                windows += static_cast<int>(w + 1);
                failed = true;
                break;
            }
            times.insert(times.end(), windowTimes->begin(), windowTimes->end());
        }
        if (!failed) {
            windows += static_cast<int>(segmentWindows.size());
        }
        if (!failed && times.size() == words.size()) {
            Json updated = *wordList;
            for (size_t i = 0; i < times.size(); ++i) {
                const double wordStart = rounded(times[i].first);
                updated[i]["time"] = wordStart;
                // The length is rounded from the exact times, not from rounded ends. A word from
                // 1.0004 to 2.0006 gets time 1.000 and dur 1.000, while a segment ending with it
                // gets end 2.001.
                updated[i]["dur"] = std::max(0.0, rounded(times[i].second - times[i].first));
            }
            segment["words"] = std::move(updated);
            segment["start"] = rounded(times.front().first);
            segment["end"] = rounded(times.back().second);
            segment["aligned"] = true;
            ++aligned;
        } else {
            segment["aligned"] = false;
            ++fallback;
        }
        if (progress) {
            progress(double(j + 1) / double(count));
        }
    }
    document["segments"] = std::move(segments);
    return Json{{"segments", count},
                {"alignedSegments", aligned},
                {"fallbackSegments", fallback},
                {"windows", windows}};
}

}  // namespace quillery
