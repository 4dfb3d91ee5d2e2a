#include "transcribe-cli/align/window_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "transcribe-cli/align/align_error.h"
#include "transcribe-cli/align/window_alignment.h"
#include "transcribe-cli/windowing/audio_time.h"

namespace quillery {
namespace {

using windowing::margin;

// The model may run over this many seconds per second of audio (windows overlap by their
// margins, and short segments are widened), and always over this many: a transcript of a
// million overlapping segments is refused at once rather than run for days.
constexpr double kModelSecondsPerAudioSecond = 10;
constexpr double kModelSecondsAlways = 600;
// Anchoring a text and aligning it between its anchors runs the model about this many times
// over its stretch of audio.
constexpr double kAnchoredPasses = 2.5;

// Seconds of audio the model is run over for a window, 0 when it is too short to be run.
double modelSeconds(const Window& window, size_t sampleCount) {
    const auto [start, end] =
        windowBounds(window.from - margin, window.to + margin, secondsOf(sampleCount));
    if (!std::isfinite(start) || !std::isfinite(end) ||
        sampleAt(end, sampleCount) < sampleAt(start, sampleCount) + kMinimumWindowSamples) {
        return 0;
    }
    return end - start;
}

// True when the words' times can place windows: not all alike, never going back, every word
// starting inside its segment.
bool hasUsableTimes(const std::vector<WordIn>& words, double start, double end) {
    if (!std::isfinite(start) || !std::isfinite(end)) {
        return false;
    }
    bool allAlike = words.size() >= 2;
    for (size_t i = 0; i < words.size(); ++i) {
        const double time = words[i].time;
        if (time < start || time > end) {
            return false;
        }
        if (i > 0) {
            if (time < words[i - 1].time) {
                return false;
            }
            allAlike = allAlike && time == words[i - 1].time && words[i].dur == words[i - 1].dur;
        }
    }
    return !allAlike;
}

}  // namespace

std::vector<SegmentPlan> planSegments(const std::vector<TranscriptSegment>& segments,
                                      size_t sampleCount, bool untimedWords) {
    std::vector<SegmentPlan> plans(segments.size());
    const double duration = secondsOf(sampleCount);
    double work = 0;
    for (size_t j = 0; j < segments.size(); ++j) {
        const TranscriptSegment& segment = segments[j];
        if (segment.words.empty() || segment.strayWordEntries) {
            continue;
        }
        SegmentPlan& plan = plans[j];
        plan.words.reserve(segment.words.size());
        for (const auto& word : segment.words) {
            plan.words.push_back({word.text, word.start, word.duration});
        }
        plan.start = segment.start;
        plan.end = segment.end;
        if (!untimedWords && hasUsableTimes(plan.words, plan.start, plan.end)) {
            plan.kind = SegmentPlan::Kind::timed;
            plan.windows = windowing::split(plan.words, plan.start, plan.end);
            for (const auto& window : plan.windows) {
                work += modelSeconds(window, sampleCount);
            }
        } else {
            plan.kind = SegmentPlan::Kind::untimed;
        }
    }
    // Untimed segments together cover at most the audio, each pass.
    const bool anyUntimed = std::any_of(plans.begin(), plans.end(), [](const SegmentPlan& p) {
        return p.kind == SegmentPlan::Kind::untimed;
    });
    work += anyUntimed ? kAnchoredPasses * duration : 0;
    const double allowed = std::max(kModelSecondsAlways, kModelSecondsPerAudioSecond * duration);
    if (work > allowed) {
        char message[256];
        std::snprintf(message, sizeof message,
                      "the transcript's segments would run the model over %.0f s of audio, more "
                      "than the %.0f s allowed for %.1f s of media: they overlap too much",
                      work, allowed, duration);
        throw AlignError(message);
    }
    return plans;
}

}  // namespace quillery
