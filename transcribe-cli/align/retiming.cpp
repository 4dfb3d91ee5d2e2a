#include "transcribe-cli/align/retiming.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "foundation/rounding.h"
#include "foundation/stopwatch.h"
#include "transcribe-cli/align/align_error.h"
#include "transcribe-cli/align/audio_preparation.h"
#include "transcribe-cli/ctc/ctc.h"
#include "transcribe-cli/refine/edge_refinement.h"

namespace quillery {

using foundation::Json;

namespace {

constexpr size_t kMinimumWindowSamples = 4000;

using AudioPreparation::sampleRate;
using Windowing::margin;

// A JSON number as a double; anything else, a missing value included, gives the default.
double numberOr(const Json* value, double fallback) {
    return value != nullptr && value->is_number() ? value->get<double>() : fallback;
}

const Json* member(const Json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// The sample at `seconds`, truncated toward zero and kept inside the audio (NaN gives 0).
size_t sampleIndex(double seconds, size_t sampleCount) {
    const double index = std::trunc(seconds * sampleRate);
    if (!(index > 0)) {
        return 0;
    }
    return index >= static_cast<double>(sampleCount) ? sampleCount : static_cast<size_t>(index);
}

// Log-probabilities the alignment can trust: minus infinity (impossible) is one, NaN and plus
// infinity are not.
bool onlyUsableScores(const std::vector<float>& values) {
    return std::none_of(values.begin(), values.end(), [](float value) {
        return std::isnan(value) || value == std::numeric_limits<float>::infinity();
    });
}

bool isListOfObjects(const Json* value) {
    return value != nullptr && value->is_array() &&
           std::all_of(value->begin(), value->end(), [](const Json& v) { return v.is_object(); });
}

std::vector<WordIn> wordsOf(const Json& words) {
    std::vector<WordIn> result;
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

}  // namespace

std::optional<std::vector<WordTime>> align(Aligner& aligner, const std::vector<WordIn>& words,
                                           std::span<const float> audio, double from, double to) {
    const double duration = static_cast<double>(audio.size()) / sampleRate;
    double end = std::min(to, duration);
    double start = std::max(from, 0.0);
    if (end - start < minWindow) {
        const double widen = (minWindow - (end - start)) / 2;
        end = std::min(end + widen, duration);
        start = std::max(start - widen, 0.0);
    }
    if (!std::isfinite(start) || !std::isfinite(end)) {
        return std::nullopt;
    }
    const size_t first = sampleIndex(start, audio.size());
    const size_t last = sampleIndex(end, audio.size());
    if (last < first + kMinimumWindowSamples) {
        return std::nullopt;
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
        return std::nullopt;
    }

    const auto output = aligner.logProbs(audio.subspan(first, last - first));
    if (!onlyUsableScores(output.values)) {
        return std::nullopt;
    }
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
    delayEnds(times, aligner.wordEndDelaySeconds(), end);
    timeFromNeighbours(times);
    std::vector<WordTime> result;
    result.reserve(times.size());
    for (const auto& time : times) {
        result.push_back(*time);
    }
    std::vector<std::string> texts;
    std::transform(words.begin(), words.end(), std::back_inserter(texts),
                   [](const WordIn& word) { return word.text; });
    refine::refineWindow(texts, audio.subspan(first, last - first), start, result);
    return result;
}

Json retime(Aligner& aligner, Json& document, std::span<const float> audio,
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
        if (segment.empty() || !isListOfObjects(wordList) || wordList->empty()) {
            if (progress) {
                progress(double(j + 1) / double(count));
            }
            continue;
        }
        const auto words = wordsOf(*wordList);
        const double start = numberOr(member(segment, "start"), words.front().time);
        const double end = numberOr(member(segment, "end"), words.back().time + words.back().dur);
        std::vector<WordTime> times;
        bool failed = false;
        const auto segmentWindows = Windowing::split(words, start, end);
        for (size_t w = 0; w < segmentWindows.size() && !failed; ++w) {
            const auto& window = segmentWindows[w];
            const std::vector<WordIn> windowWords(words.begin() + window.begin,
                                                  words.begin() + window.end);
            std::optional<std::vector<WordTime>> windowTimes;
            try {
                windowTimes =
                    align(aligner, windowWords, audio, window.from - margin, window.to + margin);
            } catch (...) {
                if (progress) {
                    progress(double(j + 1) / double(count));
                }
                throw;
            }
            if (!windowTimes) {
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
                const double wordStart = foundation::roundTo(times[i].first, 3);
                updated[i]["time"] = wordStart;
                updated[i]["dur"] =
                    std::max(0.0, foundation::roundTo(times[i].second - times[i].first, 3));
            }
            segment["words"] = std::move(updated);
            segment["start"] = foundation::roundTo(times.front().first, 3);
            segment["end"] = foundation::roundTo(times.back().second, 3);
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
