/*
 * Turns words with rough time windows into word times by forced alignment against the acoustic
 * model's scores. A segment goes through its windows in order, and each window's times are
 * appended, so they line up with the words by position. Within a window, bounds and speakable text
 * are settled before the model runs; frame spans then become seconds, ends are delayed, the result
 * is checked, and words without labels are filled in last. Failures travel as a reason pointer,
 * null on success, while exceptions from the model pass through.
 */
#include "transcribe-cli/align/window_alignment.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "transcribe-cli/align/alignment_reasons.h"
#include "transcribe-cli/ctc/ctc.h"

namespace quillery {
namespace {

using windowing::margin;

// Delays every word's end by `delay`, never past the next word's start or the window's end.
void delayEnds(std::vector<std::optional<WordTime>>& times, double delay, double windowEnd) {
    double limit = windowEnd;  // the start of the next timed word
    for (size_t i = times.size(); i-- > 0;) {
        if (times[i]) {
            auto& [start, end] = *times[i];
            // With a delay of 0.04, a word ending at 1.00 before one starting at 1.02 ends at
            // 1.02. The outer max keeps the end where it was when the limit already lies before
            // it.
            end = std::max(end, std::min(end + delay, limit));
            limit = start;
        }
    }
}

// Gives label-less words a zero-length time at the end of the nearest timed word before them,
// or else at the start of the nearest timed word after them.
void timeFromNeighbours(std::vector<std::optional<WordTime>>& times) {
    std::optional<double> previousEnd;
    for (auto& time : times) {
        if (time) {
            previousEnd = time->second;
        } else if (previousEnd) {
            time = WordTime{*previousEnd, *previousEnd};
        }
    }
    // Only words ahead of the first timed one are still empty here. The zero time is for a list
    // with no timed word at all.
    std::optional<double> nextStart;
    for (size_t i = times.size(); i-- > 0;) {
        if (times[i]) {
            nextStart = times[i]->first;
        } else {
            times[i] = nextStart ? WordTime{*nextStart, *nextStart} : WordTime{0, 0};
        }
    }
}

// A result the window may be trusted with: every word with labels got frames, no word is
// longer than the window, and the times run in order.
bool plausible(const std::vector<CTC::Span>& spans, const std::vector<WordTime>& times,
               double windowSeconds) {
    constexpr double slack = 1e-9;
    for (size_t i = 0; i < times.size(); ++i) {
        const auto& [start, end] = times[i];
        // Spans and times run in parallel, so both must cover just the words with labels. Writing
        // the order test as a negation also rejects NaN.
        if (spans[i].second <= spans[i].first || !(start <= end) ||
            end - start > windowSeconds + slack || (i > 0 && start < times[i - 1].second - slack)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::pair<double, double> windowBounds(double from, double to, double duration) {
    // With the arguments in this order a NaN bound stays NaN, which callers catch with isfinite.
    double end = std::min(to, duration);
    double start = std::max(from, 0.0);
    if (end - start < minWindow) {
        const double widen = (minWindow - (end - start)) / 2;
        // A window 10 to 10.2 becomes 9.85 to 10.35. At an edge the lost half is not made up: 0 to
        // 0.2 becomes 0 to 0.35.
        end = std::min(end + widen, duration);
        start = std::max(start - widen, 0.0);
    }
    return {start, end};
}

bool usableScores(const std::vector<float>& values) {
    return std::none_of(values.begin(), values.end(), [](float value) {
        return std::isnan(value) || value == std::numeric_limits<float>::infinity();
    });
}

WindowAlignment alignWindow(Aligner& aligner, const std::vector<WordIn>& words,
                            std::span<const float> audio, double from, double to) {
    const auto [start, end] = windowBounds(from, to, secondsOf(audio.size()));
    if (!std::isfinite(start) || !std::isfinite(end)) {
        return {std::nullopt, kWindowTooShort};
    }
    const size_t first = sampleAt(start, audio.size());
    const size_t last = sampleAt(end, audio.size());
    // Added rather than subtracted, because the unsigned difference would wrap if last came before
    // first.
    if (last < first + kMinimumWindowSamples) {
        return {std::nullopt, kWindowTooShort};
    }

    std::vector<std::vector<int>> ids;
    ids.reserve(words.size());
    for (const auto& word : words) {
        ids.push_back(CTC::labelIds(word.text));
    }
    const auto text = CTC::wordTargets(ids);
    if (text.words.empty()) {
        return {std::nullopt, kNothingSpeakable};
    }

    const auto output = aligner.logProbs(audio.subspan(first, last - first));
    if (!usableScores(output.values)) {
        return {std::nullopt, kNoPath};
    }
    const auto path = CTC::forcedAlign(output.values, output.frames, CTC::labelCount, text.targets);
    if (!path) {
        return {std::nullopt, kNoPath};
    }
    const auto spans = CTC::wordSpans(*path);
    if (spans.size() != text.words.size()) {
        return {std::nullopt, kImplausibleTimes};
    }
    // For example, 32000 samples giving 100 frames make 0.02 s a frame, so frames 10 to 15 of a
    // window starting at 4.0 become 4.2 to 4.3.
    const double secondsPerFrame = static_cast<double>(last - first) / output.frames / kSampleRate;
    std::vector<std::optional<WordTime>> times(words.size());
    for (size_t i = 0; i < spans.size(); ++i) {
        times[text.words[i]] = WordTime{spans[i].first * secondsPerFrame + start,
                                        spans[i].second * secondsPerFrame + start};
    }
    delayEnds(times, aligner.wordEndDelaySeconds(), end);
    std::vector<WordTime> kept;
    kept.reserve(text.words.size());
    for (const size_t i : text.words) {
        kept.push_back(*times[i]);
    }
    // Checked before the gaps are filled, since words without labels have no span to compare.
    if (!plausible(spans, kept, end - start)) {
        return {std::nullopt, kImplausibleTimes};
    }
    timeFromNeighbours(times);
    std::vector<WordTime> result;
    result.reserve(times.size());
    for (const auto& time : times) {
        result.push_back(*time);
    }
    return {std::move(result), nullptr};
}

SegmentTimes alignInWindows(Aligner& aligner, const std::vector<WordIn>& words,
                            const std::vector<Window>& windows, std::span<const float> audio,
                            int& modelRuns) {
    SegmentTimes result;
    for (size_t w = 0; w < windows.size(); ++w) {
        const auto& window = windows[w];
        const std::vector<WordIn> windowWords(words.begin() + window.begin,
                                              words.begin() + window.end);
        auto aligned =
            alignWindow(aligner, windowWords, audio, window.from - margin, window.to + margin);
        if (!aligned.times) {
            // The failing window counts too: failing at the third adds 3. The result keeps the
            // earlier windows' times, so look at the failure before using them.
            modelRuns += static_cast<int>(w + 1);
            result.failure = aligned.failure;
            return result;
        }
        result.times.insert(result.times.end(), aligned.times->begin(), aligned.times->end());
    }
    modelRuns += static_cast<int>(windows.size());
    // Catches windows that together hold more or fewer words than the segment, including an empty
    // window list.
    if (result.times.size() != words.size()) {
        result.failure = kNoPath;
    }
    return result;
}

}  // namespace quillery
