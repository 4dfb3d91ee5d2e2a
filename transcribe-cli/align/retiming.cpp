#include "transcribe-cli/align/retiming.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "foundation/rounding.h"
#include "foundation/stopwatch.h"
#include "transcribe-cli/align/anchored_alignment.h"
#include "transcribe-cli/align/window_alignment.h"
#include "transcribe-cli/align/window_plan.h"
#include "transcribe-cli/refine/word_refinement.h"
#include "transcribe-cli/windowing/audio_time.h"

namespace quillery {

using foundation::Json;

namespace {

// A value kept inside [low, high] when it lies outside.
double keptInside(double value, double low, double high) {
    return value < low || value > high ? std::clamp(value, low, std::max(low, high)) : value;
}

// A segment that keeps the times it came with keeps none outside the audio: a start before 0
// or after the end, or a word running past the end, is moved to the audio's edge.
void keepInsideAudio(TranscriptSegment& segment, double duration) {
    segment.start = keptInside(segment.start, 0, duration);
    segment.end = keptInside(segment.end, 0, duration);
    for (auto& word : segment.words) {
        word.start = keptInside(word.start, 0, duration);
        word.duration = keptInside(word.duration, 0, duration - word.start);
    }
}

// Gives a segment's words aligned (or interpolated) times.
void setTimes(TranscriptSegment& segment, const std::vector<WordTime>& times) {
    for (size_t i = 0; i < times.size(); ++i) {
        segment.words[i].start = times[i].first;
        segment.words[i].duration = times[i].second - times[i].first;
    }
    segment.start = times.front().first;
    segment.end = times.back().second;
    segment.newTimes = true;
}

// One segment's times: window by window when its words carry usable times, else between the
// anchors of the run of untimed segments it belongs to (anchored when the run begins).
class SegmentAligner {
  public:
    SegmentAligner(Aligner& aligner, const std::vector<SegmentPlan>& plans,
                   std::span<const float> audio)
        : aligner_(aligner), plans_(plans), audio_(audio) {}

    SegmentTimes align(size_t j) {
        const SegmentPlan& plan = plans_[j];
        if (plan.kind == SegmentPlan::Kind::timed) {
            run_.reset();
            return alignInWindows(aligner_, plan.words, plan.windows, audio_, modelRuns);
        }
        if (!run_) {
            run_ = anchorRun(aligner_, plans_, j, audio_, modelRuns);
            runOffset_ = 0;
        }
        const auto begin = static_cast<std::ptrdiff_t>(runOffset_);
        const auto end = begin + static_cast<std::ptrdiff_t>(plan.words.size());
        runOffset_ += plan.words.size();
        const bool allPlaced = std::all_of(run_->placed.begin() + begin, run_->placed.begin() + end,
                                           [](bool p) { return p; });
        return alignBetweenAnchors(
            aligner_, plan.words,
            std::vector<WordTime>(run_->times.begin() + begin, run_->times.begin() + end),
            allPlaced, audio_, modelRuns);
    }

    int modelRuns = 0;

  private:
    Aligner& aligner_;
    const std::vector<SegmentPlan>& plans_;
    std::span<const float> audio_;
    // The run of untimed segments being worked through, and where the next segment's words
    // begin among its words.
    std::optional<AnchoredRun> run_;
    size_t runOffset_ = 0;
};

// What became of each segment: nothing for one without words.
using Outcomes = std::vector<std::optional<SegmentTimes>>;

// Refines the edges of the aligned segments' words, across the segments' bounds; a segment that
// was not aligned keeps its words out of its neighbours' windows.
RefinementCounts refineAligned(refine::Refiner& refiner, const std::vector<SegmentPlan>& plans,
                               Outcomes& outcomes, std::span<const float> audio,
                               const ProgressCallback& progress) {
    auto aligned = [&](size_t j) { return outcomes[j] && outcomes[j]->failure == nullptr; };
    std::vector<refine::CoarseWord> words;
    bool afterBreak = false;
    for (size_t j = 0; j < plans.size(); ++j) {
        if (!aligned(j)) {
            afterBreak = afterBreak || outcomes[j].has_value();
            continue;
        }
        const auto& times = outcomes[j]->times;
        for (size_t i = 0; i < times.size(); ++i) {
            words.push_back({plans[j].words[i].text, times[i], afterBreak, i == 0});
            afterBreak = false;
        }
    }
    const auto refined = refine::refineWords(refiner, words, audio, progress);
    auto next = refined.edges.begin();
    for (size_t j = 0; j < plans.size(); ++j) {
        if (aligned(j)) {
            auto& times = outcomes[j]->times;
            std::copy_n(next, times.size(), times.begin());
            next += static_cast<std::ptrdiff_t>(times.size());
        }
    }
    return {refined.windows, refined.refinedWindows, refiner.unavailable()};
}

// Gives each segment what became of it: the times of an aligned or untimed one (untimed words
// always get times: aligned ones, or their anchored or spread-out ones), whether it was aligned
// and why not.
void applyOutcomes(std::vector<TranscriptSegment>& segments, const std::vector<SegmentPlan>& plans,
                   const Outcomes& outcomes, double duration) {
    for (size_t j = 0; j < segments.size(); ++j) {
        if (!outcomes[j]) {
            continue;
        }
        const SegmentTimes& outcome = *outcomes[j];
        TranscriptSegment& segment = segments[j];
        if (plans[j].kind == SegmentPlan::Kind::untimed || !outcome.failure) {
            setTimes(segment, outcome.times);
        } else {
            keepInsideAudio(segment, duration);
        }
        segment.aligned = outcome.failure == nullptr;
        if (outcome.failure) {
            segment.alignment = outcome.failure;
        } else {
            segment.alignment.reset();
        }
    }
}

}  // namespace

RetimeCounts retime(Aligner& aligner, Transcript& transcript, std::span<const float> audio,
                    const ProgressCallback& progress, const RetimeOptions& options) {
    const auto plans = planSegments(transcript.segments, audio.size(), options.untimedWords);
    RetimeCounts counts;
    const size_t count = plans.size();
    counts.segments = count;
    // The CTC alignment and the refinement after it take about as long as each other.
    const double alignmentShare = options.refiner != nullptr ? 0.5 : 1.0;
    auto reportProgress = [&](size_t j) {
        if (progress) {
            progress(alignmentShare * double(j + 1) / double(count));
        }
    };
    // The transcript changes only once nothing can fail any more.
    Outcomes outcomes(count);
    SegmentAligner segmentAligner(aligner, plans, audio);
    for (size_t j = 0; j < count; ++j) {
        if (plans[j].kind == SegmentPlan::Kind::untouched) {
            reportProgress(j);
            continue;
        }
        try {
            outcomes[j] = segmentAligner.align(j);
        } catch (...) {
            reportProgress(j);
            throw;
        }
        if (const char* failure = outcomes[j]->failure) {
            ++counts.fallbackReasons[failure];
            ++counts.fallbackSegments;
        } else {
            ++counts.alignedSegments;
        }
        reportProgress(j);
    }
    counts.windows = segmentAligner.modelRuns;
    if (options.refiner != nullptr) {
        counts.refinement =
            refineAligned(*options.refiner, plans, outcomes, audio, [&](double fraction) {
                if (progress) {
                    progress(alignmentShare + (1 - alignmentShare) * fraction);
                }
            });
    }
    applyOutcomes(transcript.segments, plans, outcomes, secondsOf(audio.size()));
    return counts;
}

Json countsDocument(const RetimeCounts& counts) {
    Json document{{"segments", counts.segments},
                  {"alignedSegments", counts.alignedSegments},
                  {"fallbackSegments", counts.fallbackSegments},
                  {"fallbackReasons", counts.fallbackReasons},
                  {"windows", counts.windows}};
    if (const auto& refinement = counts.refinement) {
        Json& written = document["refinement"];
        written = {{"windows", refinement->windows},
                   {"refinedWindows", refinement->refinedWindows}};
        if (refinement->unavailable) {
            written["unavailable"] = *refinement->unavailable;
        }
    }
    return document;
}

Json alignerStatistics(const RetimeCounts& counts, const Aligner& aligner,
                       const std::filesystem::path& model, size_t sampleCount,
                       std::chrono::steady_clock::time_point started) {
    Json statistics = countsDocument(counts);
    statistics["model"] = model.filename().string();
    statistics["variant"] = aligner.variant();
    statistics["computeUnits"] = "all";
    statistics["audioSeconds"] = foundation::roundTo(secondsOf(sampleCount), 3);
    statistics["wallSeconds"] = foundation::roundTo(foundation::secondsSince(started), 3);
    return statistics;
}

}  // namespace quillery
