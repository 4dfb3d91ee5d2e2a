#include "speech/whisper/whisper_analyzer.h"

#include <algorithm>
#include <memory>

#include "foundation/parallel_for.h"
#include "platform/audio/samples.h"
#include "speech/common/pass_progress.h"
#include "speech/common/utterance_splitter.h"
#include "speech/whisper/decoder.h"
#include "speech/whisper/encoder.h"
#include "speech/whisper/log_mel.h"
#include "speech/whisper/timed_words.h"

namespace speech::whisper {

using platform::speech::Result;
using platform::speech::TimeRange;

WhisperAnalyzer::WhisperAnalyzer(const RecognitionModel& model, Prompt prompt)
    : model_(model), prompt_(std::move(prompt)) {}

std::vector<Result> WhisperAnalyzer::analyze(const platform::speech::Recording& recording,
                                             unsigned threads,
                                             const platform::speech::Progress& progress) const {
    threads = std::max(1u, threads);
    // The whole recording only for the cut: its windows are read again one at a time, so that an
    // hour of samples is not held while they are decoded.
    const auto windows = joinIntoWindows(
        splitAtPauses(recording.samples(0, recording.sampleCount()), kLongestWindowSeconds),
        kLongestWindowSeconds);
    std::vector<std::vector<Result>> results(windows.size());
    PassProgress passes(progress);
    passes.startPass(0, 1, recording.sampleCount());
    // Windows side by side when there are enough of them, else the matrix products share the
    // cores; either way each product sums in the same order, so the words do not depend on the
    // split. A decoder in flight holds its window's keys and values (some 45 MB for the base
    // model), so only a few run at once.
    const size_t workers =
        std::clamp<size_t>(windows.size(), 1, std::min<size_t>(threads, kMostDecodersInFlight));
    const size_t threadsPerWindow = std::max<size_t>(1, threads / workers);
    foundation::parallelFor(windows.size(), workers, [&] {
        return [&, pool = std::make_unique<foundation::WorkerPool>(threadsPerWindow)](size_t i) {
            const auto& window = windows[i];
            const auto pcm = recording.samples(window.begin, window.end - window.begin);
            std::vector<float> piece(pcm.size());
            std::transform(pcm.begin(), pcm.end(), piece.begin(), platform::audio::floatOfPcm16);
            const double start = static_cast<double>(window.begin) / kUtteranceSampleRate;
            results[i] = recogniseWindow(piece, start, *pool);
            passes.advance(pcm.size());
        };
    });
    std::vector<Result> ordered;
    for (auto& window : results) {
        std::move(window.begin(), window.end(), std::back_inserter(ordered));
    }
    return ordered;
}

std::vector<Result> WhisperAnalyzer::recogniseWindow(std::span<const float> samples, double offset,
                                                     foundation::WorkerPool& pool) const {
    std::vector<Result> results;
    // The model may stop before the end of the speech it was given, as if the rest were cut off;
    // the rest is then decoded again from the last timestamp it gave, as a window of its own.
    size_t from = 0;
    for (int pass = 0; pass < kMostPassesPerWindow && from < samples.size(); ++pass) {
        const auto rest = samples.subspan(from);
        const double restStart = offset + static_cast<double>(from) / kUtteranceSampleRate;
        const auto transcript = decodeOnce(rest, pool);
        double reached = 0;
        for (const auto& segment : transcript.segments) {
            Result result{{}, {restStart + segment.start, segment.end - segment.start}};
            for (const auto& word : timedWords(segment.text, segment.start, segment.end)) {
                result.runs.push_back({word.text,
                                       TimeRange{restStart + word.start, word.end - word.start},
                                       std::nullopt});
            }
            if (!result.runs.empty()) {
                results.push_back(std::move(result));
            }
            reached = std::max(reached, segment.end);
        }
        const double restSeconds = static_cast<double>(rest.size()) / kUtteranceSampleRate;
        if (transcript.segments.empty() || reached < kLeastProgressSeconds ||
            restSeconds - reached < kUndecodedTailSeconds) {
            break;
        }
        from += static_cast<size_t>(reached * kUtteranceSampleRate);
    }
    return results;
}

WindowTranscript WhisperAnalyzer::decodeOnce(std::span<const float> samples,
                                             foundation::WorkerPool& pool) const {
    const auto features =
        std::make_shared<const AudioFeatures>(encode(*model_.network, logMelWindow(samples), pool));
    return decodeWindow(
        [&] { return std::make_unique<DecoderSession>(model_.network, features, pool); },
        model_.vocabulary, model_.config, prompt_,
        static_cast<double>(samples.size()) / kUtteranceSampleRate, DecodingOptions{});
}

}  // namespace speech::whisper
