/*
 * Places untimed words in audio by walking it in windows and aligning each window against the next
 * part of the text. The anchoring loop holds two cursors, the time `t` and the word index `next`,
 * and sets both from the last word a window could keep. A window that cannot be aligned ends the
 * loop without discarding earlier anchors, so the result may have gaps. Interpolation is a
 * separate step that turns such a partial result into a time for each word.
 */
#include "transcribe-cli/align/long_form.h"

#include <algorithm>

#include "transcribe-cli/align/audio_preparation.h"
#include "transcribe-cli/ctc/ctc.h"

namespace quillery::LongForm {
namespace {

using AudioPreparation::sampleRate;

// The labels of one anchoring window: the words from `next` on, as many as the window may hold.
struct WindowText {
    std::vector<int> targets;
    std::vector<size_t> wordEnds;  // index in `targets` of each word's last label
    std::vector<size_t> members;   // the words, by index
};

// Takes whole words until the next one would exceed `maxLabels`, counting the separator before it.
// With a limit of 10 and words of 4, 5 and 3 labels, the second brings the total to 4 + 1 + 5 = 10
// and fits, the third would make 14 and stops the loop; `wordEnds` is then 3 and 9. The first
// speakable word is taken whatever its length, so the caller never gets an empty window while
// speakable words remain.
WindowText windowText(const std::vector<std::vector<int>>& ids, size_t next, double maxLabels) {
    WindowText text;
    for (size_t i = next; i < ids.size(); ++i) {
        if (ids[i].empty()) {
            continue;
        }
        const size_t grown = text.targets.size() + (text.members.empty() ? 0 : 1) + ids[i].size();
        if (!text.members.empty() && static_cast<double>(grown) > maxLabels) {
            break;
        }
        if (!text.members.empty()) {
            text.targets.push_back(CTC::separator);
        }
        text.targets.insert(text.targets.end(), ids[i].begin(), ids[i].end());
        text.wordEnds.push_back(text.targets.size() - 1);
        text.members.push_back(i);
    }
    return text;
}

// Returns `ids.size()` when no speakable word is left, which is what ends the loop in `anchor`.
size_t nextSpeakable(const std::vector<std::vector<int>>& ids, size_t from) {
    while (from < ids.size() && ids[from].empty()) {
        ++from;
    }
    return from;
}

}  // namespace

Anchors anchor(Aligner& aligner, const std::vector<WordIn>& words, std::span<const float> audio,
               double from, double to) {
    Anchors result;
    result.times.assign(words.size(), std::nullopt);
    std::vector<std::vector<int>> ids;
    ids.reserve(words.size());
    for (const auto& word : words) {
        ids.push_back(CTC::labelIds(word.text));
    }
    // The last word that has labels, not simply the last word: trailing words without labels never
    // enter a window, so comparing with the final index could miss the end of the text.
    size_t lastSpeakable = ids.size();
    for (size_t i = ids.size(); i-- > 0;) {
        if (!ids[i].empty()) {
            lastSpeakable = i;
            break;
        }
    }
    const double duration = static_cast<double>(audio.size()) / sampleRate;
    to = std::min(to, duration);
    double t = std::max(from, 0.0);
    const double span = Windowing::maxWindow - 2 * Windowing::margin;
    for (size_t next = nextSpeakable(ids, 0); next < ids.size();) {
        const double windowEnd = std::min(t + span, to);
        const bool lastWindow = windowEnd >= to;
        const size_t first = sampleAt(t, audio.size());
        const size_t last = sampleAt(windowEnd, audio.size());
        // Also the normal way out when the audio is used up before the text; the words from `next`
        // on stay without a time.
        if (last < first + kMinimumWindowSamples) {
            break;
        }
        const WindowText text = windowText(ids, next, (windowEnd - t) * kLabelsPerSecond);
        const auto output = aligner.logProbs(audio.subspan(first, last - first));
        ++result.windows;
        if (!usableScores(output.values)) {
            break;
        }
        // The alignment may stop after any word end, so `alignment->words` can be smaller than the
        // number of words offered.
        const auto alignment = CTC::forcedAlignPrefix(output.values, output.frames, CTC::labelCount,
                                                      text.targets, text.wordEnds);
        if (!alignment) {
            break;
        }
        const auto spans = CTC::wordSpans(alignment->path);
        if (spans.size() != alignment->words) {
            break;
        }
        // Words near the window's end may belong later; unless the text ends here, the next
        // window hears them again.
        const bool textEnds =
            alignment->words == text.members.size() && text.members.back() == lastSpeakable;
        // Derived from the samples really passed in: 160000 samples giving 500 frames make 0.02 s
        // per frame.
        const double secondsPerFrame =
            static_cast<double>(last - first) / output.frames / sampleRate;
        // Taken from the truncated sample index rather than from `t`, so that times count from the
        // first sample the model was given.
        const double windowStart = static_cast<double>(first) / sampleRate;
        size_t kept = 0;
        for (size_t k = 0; k < spans.size(); ++k) {
            const WordTime time{spans[k].first * secondsPerFrame + windowStart,
                                spans[k].second * secondsPerFrame + windowStart};
            // For a window ending at 30 s, the first word that ends after 26 s stops the loop, and
            // the words after it wait as well. The audio's last window and the text's last word
            // have nothing following them to wait for, so there all words are kept.
            if (!lastWindow && !textEnds && time.second > windowEnd - kUncertainEnd) {
                break;
            }
            result.times[text.members[k]] = time;
            kept = k + 1;
        }
        if (kept > 0) {
            // The next window starts where the last kept word ends, so the words left over are
            // heard again from their beginning. Since `next` moves past at least one word, the
            // loop advances even when `t` hardly does.
            t = result.times[text.members[kept - 1]]->second;
            next = nextSpeakable(ids, text.members[kept - 1] + 1);
        } else if (lastWindow) {
            break;
        } else {
            t = windowEnd - kUncertainEnd;  // nothing of the text begins before this
        }
    }
    return result;
}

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
        // A trailing run has no placed word after it and stretches to `to`, or has no length when
        // the last placed word already ends beyond `to`.
        const double nextStart = j < times.size() ? times[j]->first : std::max(to, previousEnd);
        // With `from` 0 and two unplaced words before one placed at 4 to 5 s, each gets 2 s: 0 to
        // 2 and 2 to 4. Placed words that overlap would give a negative gap, which becomes
        // zero-length times instead. The divisor is at least 1 because word `i` itself is
        // unplaced.
        const double share = std::max(0.0, nextStart - previousEnd) / static_cast<double>(j - i);
        for (size_t k = i; k < j; ++k) {
            const double start = previousEnd + static_cast<double>(k - i) * share;
            result[k] = {start, start + share};
        }
        i = j;
    }
    return result;
}

}  // namespace quillery::LongForm
