#include "transcribe-cli/align/retiming.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <map>
#include <string>

#include "foundation/rounding.h"
#include "foundation/stopwatch.h"
#include "transcribe-cli/align/align_error.h"
#include "transcribe-cli/align/audio_preparation.h"
#include "transcribe-cli/align/long_form.h"
#include "transcribe-cli/ctc/ctc.h"
#include "transcribe-cli/refine/edge_refinement.h"
#include "transcribe-cli/refine/word_refinement.h"

namespace quillery {

using foundation::Json;

namespace {

using AudioPreparation::sampleRate;
using Windowing::margin;

// The model may run over this many seconds per second of audio (windows overlap by their
// margins, and short segments are widened), and always over this many: a transcript of a
// million overlapping segments is refused at once rather than run for days.
constexpr double kModelSecondsPerAudioSecond = 10;
constexpr double kModelSecondsAlways = 600;
// Anchoring a text and aligning it between its anchors runs the model about this many times
// over its stretch of audio.
constexpr double kLongFormPasses = 2.5;
// How far outside its segment a word may start and still count as placed by its times: the
// recogniser rounds both to milliseconds.
constexpr double kSegmentTolerance = 0.01;

// A JSON number as a double; anything else, a missing value included, gives the default.
double numberOr(const Json* value, double fallback) {
    return value != nullptr && value->is_number() ? value->get<double>() : fallback;
}

const Json* member(const Json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

bool isListOfObjects(const Json* value) {
    return value != nullptr && value->is_array() &&
           std::all_of(value->begin(), value->end(), [](const Json& v) { return v.is_object(); });
}

std::vector<WordIn> wordsOf(const Json& words) {
    std::vector<WordIn> result;
    result.reserve(words.size());
    for (const auto& word : words) {
        const Json* text = member(word, "word");
        result.push_back({text != nullptr && text->is_string() ? text->get<std::string>() : "",
                          numberOr(member(word, "time"), 0), numberOr(member(word, "dur"), 0)});
    }
    return result;
}

// Delays every word's end by `delay`, never past the next word's start or the window's end.
void delayEnds(std::vector<std::optional<WordTime>>& times, double delay, double windowEnd) {
    double limit = windowEnd;  // the start of the next timed word
    for (size_t i = times.size(); i-- > 0;) {
        if (times[i]) {
            auto& [start, end] = *times[i];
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
    std::optional<double> nextStart;
    for (size_t i = times.size(); i-- > 0;) {
        if (times[i]) {
            nextStart = times[i]->first;
        } else {
            times[i] = nextStart ? WordTime{*nextStart, *nextStart} : WordTime{0, 0};
        }
    }
}

// The stretch of audio a window from..to is run over: kept inside the audio and widened to
// `minWindow` where it can be.
std::pair<double, double> windowBounds(double from, double to, double duration) {
    double end = std::min(to, duration);
    double start = std::max(from, 0.0);
    if (end - start < minWindow) {
        const double widen = (minWindow - (end - start)) / 2;
        end = std::min(end + widen, duration);
        start = std::max(start - widen, 0.0);
    }
    return {start, end};
}

// Seconds of audio the model is run over for a window, 0 when it is too short to be run.
double modelSeconds(const Window& window, size_t sampleCount) {
    const double duration = static_cast<double>(sampleCount) / sampleRate;
    const auto [start, end] = windowBounds(window.from - margin, window.to + margin, duration);
    if (!std::isfinite(start) || !std::isfinite(end) ||
        sampleAt(end, sampleCount) < sampleAt(start, sampleCount) + kMinimumWindowSamples) {
        return 0;
    }
    return end - start;
}

// A result the window may be trusted with: every word with labels got frames, no word is
// longer than the window, and the times run in order.
bool plausible(const std::vector<CTC::Span>& spans, const std::vector<WordTime>& times,
               double windowSeconds) {
    constexpr double slack = 1e-9;
    for (size_t i = 0; i < times.size(); ++i) {
        const auto& [start, end] = times[i];
        if (spans[i].second <= spans[i].first || !(start <= end) ||
            end - start > windowSeconds + slack || (i > 0 && start < times[i - 1].second - slack)) {
            return false;
        }
    }
    return true;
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
        if (time < start - kSegmentTolerance || time > end + kSegmentTolerance) {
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

// A number member kept inside [low, high] when it lies outside; others are left as they are.
void clampMember(Json& object, const char* key, double low, double high) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_number()) {
        return;
    }
    const double value = found->get<double>();
    if (value < low || value > high) {
        *found = foundation::roundTo(std::clamp(value, low, std::max(low, high)), 3);
    }
}

// A segment that keeps the times it came with keeps none outside the audio: a start before 0
// or after the end, or a word running past the end, is moved to the audio's edge.
void keepInsideAudio(Json& segment, double duration) {
    clampMember(segment, "start", 0, duration);
    clampMember(segment, "end", 0, duration);
    auto words = segment.find("words");
    if (words == segment.end() || !words->is_array()) {
        return;
    }
    for (auto& word : *words) {
        if (!word.is_object()) {
            continue;
        }
        clampMember(word, "time", 0, duration);
        const double time = numberOr(member(word, "time"), 0);
        clampMember(word, "dur", 0, duration - time);
    }
}

// What the first pass finds of a segment.
struct SegmentPlan {
    enum class Kind { untouched, timed, untimed };
    Kind kind = Kind::untouched;
    std::vector<WordIn> words;
    double start = 0, end = 0;
    std::vector<Window> windows;  // timed segments only
};

// The outcome of one segment.
struct SegmentTimes {
    std::vector<WordTime> times;
    const char* failure = nullptr;
};

// A segment whose words carry usable times, window by window; the first window that cannot be
// aligned ends it.
SegmentTimes alignTimed(Aligner& aligner, const SegmentPlan& plan, std::span<const float> audio,
                        int& windows) {
    SegmentTimes result;
    for (size_t w = 0; w < plan.windows.size(); ++w) {
        const auto& window = plan.windows[w];
        const std::vector<WordIn> windowWords(plan.words.begin() + window.begin,
                                              plan.words.begin() + window.end);
        auto aligned =
            alignWindow(aligner, windowWords, audio, window.from - margin, window.to + margin);
        if (!aligned.times) {
            windows += static_cast<int>(w + 1);
            result.failure = aligned.failure;
            return result;
        }
        result.times.insert(result.times.end(), aligned.times->begin(), aligned.times->end());
    }
    windows += static_cast<int>(plan.windows.size());
    if (result.times.size() != plan.words.size()) {
        result.failure = AlignmentReason::noPath;
    }
    return result;
}

// A segment placed by anchoring, aligned again window by window between its anchors; the words
// of a window that cannot be aligned keep the anchored (or interpolated) times.
SegmentTimes alignBetweenAnchors(Aligner& aligner, const std::vector<WordIn>& words,
                                 std::vector<WordTime> anchored, bool allPlaced,
                                 std::span<const float> audio, int& windows) {
    SegmentTimes result;
    result.failure = allPlaced ? nullptr : AlignmentReason::noUsableWordTimes;
    std::vector<WordIn> placed = words;
    for (size_t i = 0; i < placed.size(); ++i) {
        placed[i].time = anchored[i].first;
        placed[i].dur = anchored[i].second - anchored[i].first;
    }
    for (const auto& window :
         Windowing::split(placed, anchored.front().first, anchored.back().second)) {
        const std::vector<WordIn> windowWords(placed.begin() + window.begin,
                                              placed.begin() + window.end);
        // Words spread out where anchoring stopped may crowd a window past what can be spoken in
        // it; the alignment's memory grows with them, so such a window is not run.
        size_t labels = 0;
        for (const auto& word : windowWords) {
            labels += CTC::labelIds(word.text).size() + 1;
        }
        const double seconds = std::max(window.to - window.from + 2 * margin, minWindow);
        if (static_cast<double>(labels) > seconds * LongForm::kLabelsPerSecond) {
            result.failure = result.failure ? result.failure : AlignmentReason::noUsableWordTimes;
            continue;
        }
        auto aligned =
            alignWindow(aligner, windowWords, audio, window.from - margin, window.to + margin);
        ++windows;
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

// Writes aligned (or interpolated) times into a segment.
void writeTimes(Json& segment, const std::vector<WordTime>& times) {
    Json& words = segment["words"];
    for (size_t i = 0; i < times.size(); ++i) {
        words[i]["time"] = foundation::roundTo(times[i].first, 3);
        words[i]["dur"] = std::max(0.0, foundation::roundTo(times[i].second - times[i].first, 3));
    }
    segment["start"] = foundation::roundTo(times.front().first, 3);
    segment["end"] = foundation::roundTo(times.back().second, 3);
}

// The first pass: what every segment holds and whether the model work stays within bounds.
std::vector<SegmentPlan> planSegments(const Json& segments, size_t sampleCount,
                                      const RetimeOptions& options) {
    std::vector<SegmentPlan> plans(segments.size());
    const double duration = static_cast<double>(sampleCount) / sampleRate;
    double work = 0;
    for (size_t j = 0; j < segments.size(); ++j) {
        const Json& segment = segments[j];
        const Json* wordList = member(segment, "words");
        if (segment.empty() || !isListOfObjects(wordList) || wordList->empty()) {
            continue;
        }
        SegmentPlan& plan = plans[j];
        plan.words = wordsOf(*wordList);
        plan.start = numberOr(member(segment, "start"), plan.words.front().time);
        plan.end = numberOr(member(segment, "end"), plan.words.back().time + plan.words.back().dur);
        if (!options.untimedWords && hasUsableTimes(plan.words, plan.start, plan.end)) {
            plan.kind = SegmentPlan::Kind::timed;
            plan.windows = Windowing::split(plan.words, plan.start, plan.end);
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
    work += anyUntimed ? kLongFormPasses * duration : 0;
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
    from = std::clamp(std::isfinite(from) ? from : 0.0, 0.0, duration);
    to = std::clamp(std::isfinite(to) ? to : duration, from, duration);
    return {from, to};
}

// The words of the untimed segments from `first` to the next timed one, placed by anchoring.
struct AnchoredRun {
    std::vector<WordTime> times;
    std::vector<bool> placed;  // anchored, or nothing of it can be spoken
};

AnchoredRun anchorRun(Aligner& aligner, const std::vector<SegmentPlan>& plans, size_t first,
                      std::span<const float> audio, int& windows) {
    std::vector<WordIn> words;
    size_t last = first;
    size_t untimed = 0;
    for (; last < plans.size() && plans[last].kind != SegmentPlan::Kind::timed; ++last) {
        if (plans[last].kind == SegmentPlan::Kind::untimed) {
            words.insert(words.end(), plans[last].words.begin(), plans[last].words.end());
            ++untimed;
        }
    }
    const double duration = static_cast<double>(audio.size()) / sampleRate;
    const auto [from, to] = untimedStretch(plans, first, last, untimed == 1, duration);
    auto anchors = LongForm::anchor(aligner, words, audio, from, to);
    windows += anchors.windows;
    AnchoredRun run;
    for (size_t i = 0; i < words.size(); ++i) {
        run.placed.push_back(anchors.times[i].has_value() || CTC::labelIds(words[i].text).empty());
    }
    run.times = LongForm::interpolate(anchors.times, from, to);
    return run;
}

// Refines the edges of the aligned segments' words, across the segments' bounds, and writes
// them in; a segment that was not aligned keeps its words out of its neighbours' windows.
Json refineAligned(Json& segments, const std::vector<SegmentPlan>& plans,
                   std::vector<std::optional<std::vector<WordTime>>>& alignedTimes,
                   std::span<const float> audio, const ProgressCallback& progress) {
    std::vector<refine::CoarseWord> words;
    bool afterBreak = false;
    for (size_t j = 0; j < plans.size(); ++j) {
        if (!alignedTimes[j]) {
            afterBreak = afterBreak || plans[j].kind != SegmentPlan::Kind::untouched;
            continue;
        }
        for (size_t i = 0; i < alignedTimes[j]->size(); ++i) {
            words.push_back({plans[j].words[i].text, (*alignedTimes[j])[i], afterBreak, i == 0});
            afterBreak = false;
        }
    }
    const auto refined = refine::refineWords(words, audio, progress);
    size_t next = 0;
    for (size_t j = 0; j < plans.size(); ++j) {
        if (alignedTimes[j]) {
            auto& times = *alignedTimes[j];
            std::copy_n(refined.edges.begin() + static_cast<std::ptrdiff_t>(next), times.size(),
                        times.begin());
            next += times.size();
            writeTimes(segments[j], times);
        }
    }
    return Json{{"windows", refined.windows}, {"refinedWindows", refined.refinedWindows}};
}

}  // namespace

size_t sampleAt(double seconds, size_t sampleCount) {
    const double index = std::trunc(seconds * sampleRate);
    if (!(index > 0)) {
        return 0;
    }
    return index >= static_cast<double>(sampleCount) ? sampleCount : static_cast<size_t>(index);
}

bool usableScores(const std::vector<float>& values) {
    return std::none_of(values.begin(), values.end(), [](float value) {
        return std::isnan(value) || value == std::numeric_limits<float>::infinity();
    });
}

WindowAlignment alignWindow(Aligner& aligner, const std::vector<WordIn>& words,
                            std::span<const float> audio, double from, double to) {
    const double duration = static_cast<double>(audio.size()) / sampleRate;
    const auto [start, end] = windowBounds(from, to, duration);
    if (!std::isfinite(start) || !std::isfinite(end)) {
        return {std::nullopt, AlignmentReason::windowTooShort};
    }
    const size_t first = sampleAt(start, audio.size());
    const size_t last = sampleAt(end, audio.size());
    if (last < first + kMinimumWindowSamples) {
        return {std::nullopt, AlignmentReason::windowTooShort};
    }

    std::vector<int> targets;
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
    if (keptWords.empty()) {
        return {std::nullopt, AlignmentReason::nothingSpeakable};
    }

    const auto output = aligner.logProbs(audio.subspan(first, last - first));
    if (!usableScores(output.values)) {
        return {std::nullopt, AlignmentReason::noPath};
    }
    const auto path = CTC::forcedAlign(output.values, output.frames, CTC::labelCount, targets);
    if (!path) {
        return {std::nullopt, AlignmentReason::noPath};
    }
    const auto spans = CTC::wordSpans(*path);
    if (spans.size() != keptWords.size()) {
        return {std::nullopt, AlignmentReason::implausibleTimes};
    }
    const double secondsPerFrame = static_cast<double>(last - first) / output.frames / sampleRate;
    std::vector<std::optional<WordTime>> times(words.size());
    for (size_t i = 0; i < spans.size(); ++i) {
        times[keptWords[i]] = WordTime{spans[i].first * secondsPerFrame + start,
                                       spans[i].second * secondsPerFrame + start};
    }
    delayEnds(times, aligner.wordEndDelaySeconds(), end);
    std::vector<WordTime> kept;
    kept.reserve(keptWords.size());
    for (const size_t i : keptWords) {
        kept.push_back(*times[i]);
    }
    if (!plausible(spans, kept, end - start)) {
        return {std::nullopt, AlignmentReason::implausibleTimes};
    }
    timeFromNeighbours(times);
    std::vector<WordTime> result;
    result.reserve(times.size());
    for (const auto& time : times) {
        result.push_back(*time);
    }
    return {std::move(result), nullptr};
}

std::optional<std::vector<WordTime>> align(Aligner& aligner, const std::vector<WordIn>& words,
                                           std::span<const float> audio, double from, double to) {
    return alignWindow(aligner, words, audio, from, to).times;
}

Json retime(Aligner& aligner, Json& document, std::span<const float> audio,
            const ProgressCallback& progress, const RetimeOptions& options) {
    const Json* segmentsIn = document.is_object() ? member(document, "segments") : nullptr;
    if (!isListOfObjects(segmentsIn)) {
        throw AlignError("transcript has no segments");
    }
    const auto plans = planSegments(*segmentsIn, audio.size(), options);
    const double duration = static_cast<double>(audio.size()) / sampleRate;
    Json segments = *segmentsIn;
    int aligned = 0, fallback = 0, windows = 0;
    std::map<std::string, int> reasons;
    const size_t count = segments.size();
    // The CTC alignment and the refinement after it take about as long as each other.
    const double alignmentShare = refine::enabled() ? 0.5 : 1.0;
    auto reportProgress = [&](size_t j) {
        if (progress) {
            progress(alignmentShare * double(j + 1) / double(count));
        }
    };
    std::vector<std::optional<std::vector<WordTime>>> alignedTimes(count);
    // The run of untimed segments being worked through: its words' anchored times, whether each
    // was placed, and where the next segment's words begin among them.
    std::optional<AnchoredRun> run;
    size_t runOffset = 0;
    for (size_t j = 0; j < count; ++j) {
        const SegmentPlan& plan = plans[j];
        if (plan.kind == SegmentPlan::Kind::untouched) {
            reportProgress(j);
            continue;
        }
        Json& segment = segments[j];
        SegmentTimes outcome;
        try {
            if (plan.kind == SegmentPlan::Kind::timed) {
                run.reset();
                outcome = alignTimed(aligner, plan, audio, windows);
            } else {
                if (!run) {
                    run = anchorRun(aligner, plans, j, audio, windows);
                    runOffset = 0;
                }
                const auto begin = static_cast<std::ptrdiff_t>(runOffset);
                const auto end = begin + static_cast<std::ptrdiff_t>(plan.words.size());
                const bool allPlaced =
                    std::all_of(run->placed.begin() + begin, run->placed.begin() + end,
                                [](bool placed) { return placed; });
                outcome = alignBetweenAnchors(
                    aligner, plan.words,
                    std::vector<WordTime>(run->times.begin() + begin, run->times.begin() + end),
                    allPlaced, audio, windows);
                runOffset += plan.words.size();
            }
        } catch (...) {
            reportProgress(j);
            throw;
        }
        // Untimed words always get times: aligned ones, or their anchored or spread-out ones.
        if (plan.kind == SegmentPlan::Kind::untimed || !outcome.failure) {
            writeTimes(segment, outcome.times);
        } else {
            keepInsideAudio(segment, duration);
        }
        segment["aligned"] = outcome.failure == nullptr;
        if (outcome.failure) {
            segment["alignment"] = outcome.failure;
            ++reasons[outcome.failure];
            ++fallback;
        } else {
            segment.erase("alignment");
            alignedTimes[j] = std::move(outcome.times);
            ++aligned;
        }
        reportProgress(j);
    }
    Json counts{{"segments", count},
                {"alignedSegments", aligned},
                {"fallbackSegments", fallback},
                {"fallbackReasons", reasons},
                {"windows", windows}};
    if (refine::enabled()) {
        counts["refinement"] =
            refineAligned(segments, plans, alignedTimes, audio, [&](double fraction) {
                if (progress) {
                    progress(alignmentShare + (1 - alignmentShare) * fraction);
                }
            });
    }
    document["segments"] = std::move(segments);
    return counts;
}

Json alignerStatistics(Json counts, const Aligner& aligner, const std::filesystem::path& modelURL,
                       size_t sampleCount, std::chrono::steady_clock::time_point started) {
    counts["model"] = modelURL.filename().string();
    counts["variant"] = aligner.variant();
    counts["computeUnits"] = "all";
    counts["audioSeconds"] = foundation::roundTo(static_cast<double>(sampleCount) / sampleRate, 3);
    counts["wallSeconds"] = foundation::roundTo(foundation::secondsSince(started), 3);
    return counts;
}

}  // namespace quillery
