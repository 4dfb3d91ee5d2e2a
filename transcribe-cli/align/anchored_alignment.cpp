/*
 * Finds times for words that come without usable ones, in two passes over the audio. anchorRun
 * gathers the words of neighbouring untimed segments, bounds the audio they can lie in, lets
 * anchor walk it window by window, and fills the gaps by interpolation. alignBetweenAnchors then
 * uses such times to cut a segment into windows and aligns each again. A window that gives no
 * alignment leaves the earlier, rougher times standing, so its words still have a time.
 */
#include "transcribe-cli/align/anchored_alignment.h"

#include <algorithm>
#include <cmath>

#include "transcribe-cli/align/alignment_reasons.h"
#include "transcribe-cli/ctc/ctc.h"

namespace quillery {
namespace {

using windowing::margin;

std::vector<std::vector<int>> labelIdsOf(const std::vector<WordIn>& words) {
    std::vector<std::vector<int>> ids;
    ids.reserve(words.size());
    for (const auto& word : words) {
        ids.push_back(CTC::labelIds(word.text));
    }
    return ids;
}

// Returns ids.size() when nothing speakable is left, which is what ends the loop in anchor.
size_t nextSpeakable(const std::vector<std::vector<int>>& ids, size_t from) {
    while (from < ids.size() && ids[from].empty()) {
        ++from;
    }
    return from;
}

}  // namespace

// Each turn of the loop aligns a prefix of the remaining words. A break keeps the times found so
// far and leaves the rest empty, for interpolate to fill.
Anchors anchor(Aligner& aligner, const std::vector<WordIn>& words, std::span<const float> audio,
               double from, double to) {
    Anchors result;
    result.times.assign(words.size(), std::nullopt);
    const auto ids = labelIdsOf(words);
    size_t lastSpeakable = ids.size();
    for (size_t i = ids.size(); i-- > 0;) {
        if (!ids[i].empty()) {
            lastSpeakable = i;
            break;
        }
    }
    to = std::min(to, secondsOf(audio.size()));
    double t = std::max(from, 0.0);
    const double span = windowing::maxWindow - 2 * margin;
    for (size_t next = nextSpeakable(ids, 0); next < ids.size();) {
        const double windowEnd = std::min(t + span, to);
        const bool lastWindow = windowEnd >= to;
        const size_t first = sampleAt(t, audio.size());
        const size_t last = sampleAt(windowEnd, audio.size());
        // Adding the minimum to `first`, rather than subtracting `first` from `last`, keeps the
        // unsigned values from wrapping when `t` has passed `to`.
        if (last < first + kMinimumWindowSamples) {
            break;
        }
        const auto text = CTC::wordTargets(ids, next, (windowEnd - t) * kLabelsPerSecond);
        const auto output = aligner.logProbs(audio.subspan(first, last - first));
        ++result.windows;
        if (!usableScores(output.values)) {
            break;
        }
        const auto alignment = CTC::forcedAlignPrefix(output.values, output.frames, CTC::labelCount,
                                                      text.targets, text.wordEnds);
        if (!alignment) {
            break;
        }
        const auto spans = CTC::wordSpans(alignment->path);
        // Times are paired with words by position, so a differing span count would put them on the
        // wrong words.
        if (spans.size() != alignment->words) {
            break;
        }
        // Words near the window's end may belong later; unless the text ends here, the next
        // window hears them again.
        const bool textEnds =
            alignment->words == text.words.size() && text.words.back() == lastSpeakable;
        // Measured from this run, not fixed: 160000 samples that give 500 frames make 0.02 seconds
        // a frame.
        const double secondsPerFrame =
            static_cast<double>(last - first) / output.frames / kSampleRate;
        const double windowStart = secondsOf(first);
        size_t kept = 0;
        for (size_t k = 0; k < spans.size(); ++k) {
            const WordTime time{spans[k].first * secondsPerFrame + windowStart,
                                spans[k].second * secondsPerFrame + windowStart};
            // In a window ending at 30 s, a word ending at 26.0 is kept and one ending at 26.5
            // stops the loop. Stopping rather than skipping keeps the placed words an unbroken
            // prefix, which `next` relies on.
            if (!lastWindow && !textEnds && time.second > windowEnd - kUncertainEnd) {
                break;
            }
            result.times[text.words[k]] = time;
            kept = k + 1;
        }
        if (kept > 0) {
            t = result.times[text.words[kept - 1]]->second;
            next = nextSpeakable(ids, text.words[kept - 1] + 1);
        } else if (lastWindow) {
            break;
        } else {
            // This window had the full span, so the walk moves on by the span less kUncertainEnd;
            // that must stay positive or the loop would not advance.
            t = windowEnd - kUncertainEnd;  // nothing of the text begins before this
        }
    }
    return result;
}

// Two unplaced words between an end at 4.0 and a start at 5.0 get 4.0 to 4.5 and 4.5 to 5.0. Where
// the neighbours leave no room, the share is 0 and the words have no length.
std::vector<WordTime> interpolate(const std::vector<std::optional<WordTime>>& times, double from,
                                  double to) {
    std::vector<WordTime> result(times.size());
    double previousEnd = from;
    for (size_t i = 0; i < times.size();) {
        if (times[i]) {
            result[i] = *times[i];
            previousEnd = times[i]->second;
            ++i;
            continue;
        }
        size_t j = i;
        while (j < times.size() && !times[j]) {
            ++j;
        }
        const double nextStart = j < times.size() ? times[j]->first : std::max(to, previousEnd);
        const double share = std::max(0.0, nextStart - previousEnd) / static_cast<double>(j - i);
        for (size_t k = i; k < j; ++k) {
            const double start = previousEnd + static_cast<double>(k - i) * share;
            result[k] = {start, start + share};
        }
        i = j;
    }
    return result;
}

namespace {

// The stretch of audio a run of untimed segments [first, last) lies in: between the timed
// segments around it, and inside its own bounds when it is one segment that has them (the
// first of the run).
std::pair<double, double> untimedStretch(const std::vector<SegmentPlan>& plans, size_t first,
                                         size_t last, bool oneSegment, double duration) {
    double from = 0;
    for (size_t j = first; j-- > 0;) {
        if (plans[j].kind == SegmentPlan::Kind::timed) {
            from = plans[j].end;
            break;
        }
    }
    double to = duration;
    for (size_t j = last; j < plans.size(); ++j) {
        if (plans[j].kind == SegmentPlan::Kind::timed) {
            to = plans[j].start;
            break;
        }
    }
    const SegmentPlan& only = plans[first];
    if (oneSegment && std::isfinite(only.start) && std::isfinite(only.end) &&
        only.start < only.end) {
        from = std::max(from, only.start);
        to = std::min(to, only.end);
    }
    // `from` is clamped first because it is the lower bound for `to`. If the neighbours cross, say
    // `from` 12 and `to` 9, both become 12 and the stretch is empty rather than reversed.
    from = std::clamp(std::isfinite(from) ? from : 0.0, 0.0, duration);
    to = std::clamp(std::isfinite(to) ? to : duration, from, duration);
    return {from, to};
}

}  // namespace

AnchoredRun anchorRun(Aligner& aligner, const std::vector<SegmentPlan>& plans, size_t first,
                      std::span<const float> audio, int& modelRuns) {
    std::vector<WordIn> words;
    size_t last = first;
    size_t untimed = 0;
    for (; last < plans.size() && plans[last].kind != SegmentPlan::Kind::timed; ++last) {
        if (plans[last].kind == SegmentPlan::Kind::untimed) {
            words.insert(words.end(), plans[last].words.begin(), plans[last].words.end());
            ++untimed;
        }
    }
    const auto [from, to] =
        untimedStretch(plans, first, last, untimed == 1, secondsOf(audio.size()));
    auto anchors = anchor(aligner, words, audio, from, to);
    modelRuns += anchors.windows;
    AnchoredRun run;
    for (size_t i = 0; i < words.size(); ++i) {
        // A word without labels counts as placed although its time is interpolated; otherwise it
        // alone would make the run look incomplete.
        run.placed.push_back(anchors.times[i].has_value() || CTC::labelIds(words[i].text).empty());
    }
    run.times = interpolate(anchors.times, from, to);
    return run;
}

// `anchored` must hold one time per word and must not be empty, since its first and last entries
// bound the split.
SegmentTimes alignBetweenAnchors(Aligner& aligner, const std::vector<WordIn>& words,
                                 std::vector<WordTime> anchored, bool allPlaced,
                                 std::span<const float> audio, int& modelRuns) {
    SegmentTimes result;
    // Words left unplaced are reported even if each window aligns afterwards; otherwise the first
    // window to fail gives the reason.
    result.failure = allPlaced ? nullptr : kNoUsableWordTimes;
    std::vector<WordIn> placed = words;
    for (size_t i = 0; i < placed.size(); ++i) {
        placed[i].time = anchored[i].first;
        placed[i].dur = anchored[i].second - anchored[i].first;
    }
    for (const auto& window :
         windowing::split(placed, anchored.front().first, anchored.back().second)) {
        const std::vector<WordIn> windowWords(placed.begin() + window.begin,
                                              placed.begin() + window.end);
        // Words spread out where anchoring stopped may crowd a window past what can be spoken in
        // it; the alignment's memory grows with them, so such a window is not run.
        size_t labels = 0;
        for (const auto& word : windowWords) {
            labels += CTC::labelIds(word.text).size() + 1;
        }
        const double seconds = std::max(window.to - window.from + 2 * margin, minWindow);
        // With 10 seconds, margins included, the limit is 300: 60 words of 5 labels count as 360,
        // so that window is skipped and keeps its anchored times.
        if (static_cast<double>(labels) > seconds * kLabelsPerSecond) {
            result.failure = result.failure ? result.failure : kNoUsableWordTimes;
            continue;
        }
        auto aligned =
            alignWindow(aligner, windowWords, audio, window.from - margin, window.to + margin);
        // Counted whether or not the alignment gave times.
        ++modelRuns;
        if (aligned.times) {
            std::copy(aligned.times->begin(), aligned.times->end(),
                      anchored.begin() + static_cast<std::ptrdiff_t>(window.begin));
        } else if (!result.failure) {
            result.failure = aligned.failure;
        }
    }
    result.times = std::move(anchored);
    return result;
}

}  // namespace quillery
