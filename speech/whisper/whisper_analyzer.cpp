#include "speech/whisper/whisper_analyzer.h"

#include <algorithm>
#include <memory>

#include "foundation/parallel_for.h"
#include "platform/audio/audio_file.h"
#include "speech/common/pass_progress.h"
#include "speech/whisper/decoder.h"
#include "speech/whisper/encoder.h"
#include "speech/whisper/log_mel.h"
#include "speech/whisper/prompt.h"
#include "speech/whisper/timed_words.h"
#include "speech/whisper/window_decoder.h"

namespace platform::speech::whisper {

WhisperTranscriber::WhisperTranscriber(std::string locale, std::string language,
                                       std::shared_ptr<const RecognitionModel> model)
    : locale_(std::move(locale)),
      language_(std::move(language)),
      model_(std::move(model)),
      prompt_(promptFor(model_->vocabulary, language_).value_or(Prompt{})),
      results_(std::make_shared<OrderedResults>()) {}

WhisperAnalyzer::WhisperAnalyzer(std::shared_ptr<WhisperTranscriber> transcriber, unsigned threads)
    : transcriber_(std::move(transcriber)), threads_(std::max(1u, threads)) {}

std::optional<double> WhisperAnalyzer::analyzeSequence(const std::filesystem::path& audio) {
    std::vector<SampleRange> windows;
    size_t sampleCount = 0;
    {
        // The windows are read again one at a time: an hour of samples is not held while they
        // are decoded.
        const auto samples = audio::readFirstChannel(audio);
        sampleCount = samples.size();
        windows =
            joinIntoWindows(splitAtPauses(samples, kLongestWindowSeconds), kLongestWindowSeconds);
    }
    const auto& results = transcriber_->results();
    results->expect(windows.size());
    PassProgress progress(observer_);
    progress.startPass(0, 1, sampleCount);
    try {
        // Windows side by side when there are enough of them, else the matrix products share
        // the cores; either way each product sums in the same order, so the words do not depend
        // on the split. A decoder in flight holds its window's keys and values (some 45 MB for
        // the base model), so only a few run at once.
        const size_t workers = std::clamp<size_t>(
            windows.size(), 1, std::min<size_t>(threads_, kMostDecodersInFlight));
        const size_t threadsPerWindow = std::max<size_t>(1, threads_ / workers);
        foundation::parallelFor(windows.size(), workers, [&] {
            return
                [&, pool = std::make_unique<foundation::WorkerPool>(threadsPerWindow)](size_t i) {
                    const auto& window = windows[i];
                    const auto piece =
                        audio::readFirstChannel(audio, static_cast<int64_t>(window.begin),
                                                static_cast<int64_t>(window.end - window.begin));
                    const double start = static_cast<double>(window.begin) / kUtteranceSampleRate;
                    results->deliver(i, recogniseWindow(piece, start, *pool));
                    progress.advance(window.end - window.begin);
                };
        });
    } catch (const std::exception& error) {
        results->fail(error.what());
    }
    return static_cast<double>(sampleCount) / kUtteranceSampleRate;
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
    const auto& model = transcriber_->model();
    const auto features =
        std::make_shared<const AudioFeatures>(encode(*model.network, logMelWindow(samples), pool));
    return decodeWindow(
        [&] { return std::make_unique<DecoderSession>(model.network, features, pool); },
        model.vocabulary, model.config, transcriber_->prompt(),
        static_cast<double>(samples.size()) / kUtteranceSampleRate, DecodingOptions{});
}

void WhisperAnalyzer::finalizeAndFinish(double) {
    transcriber_->results()->finish();
}

void WhisperAnalyzer::finalizeAndFinishThroughEndOfInput() {
    transcriber_->results()->finish();
}

void WhisperAnalyzer::observeProgress(std::function<void(double)> observer) {
    observer_ = std::move(observer);
}

}  // namespace platform::speech::whisper
