#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/worker_pool.h"
#include "platform/speech/speech_engine.h"
#include "speech/common/ordered_results.h"
#include "speech/common/utterance_splitter.h"
#include "speech/whisper/prompt.h"
#include "speech/whisper/recognition_model.h"
#include "speech/whisper/window_decoder.h"

namespace platform::speech::whisper {

// A transcriber for one language of a model, and the sequence its analyzer delivers to.
class WhisperTranscriber final : public Transcriber {
  public:
    WhisperTranscriber(std::string locale, std::string language,
                       std::shared_ptr<const RecognitionModel> model);
    std::string localeIdentifier() const override { return locale_; }

    const std::string& language() const { return language_; }
    const RecognitionModel& model() const { return *model_; }
    const Prompt& prompt() const { return prompt_; }
    const std::shared_ptr<OrderedResults>& results() const { return results_; }

  private:
    std::string locale_;
    std::string language_;
    std::shared_ptr<const RecognitionModel> model_;
    Prompt prompt_;
    std::shared_ptr<OrderedResults> results_;
};

// The longest window the analyzer cuts: a little under the model's 30 s, so that every window
// ends in padding the model can place its last timestamp in.
inline constexpr double kLongestWindowSeconds = 28.0;

// A window's speech that lasts this long past the last timestamp decoded is decoded again,
// from there; at most so many times, and only while each pass gets that far.
inline constexpr double kUndecodedTailSeconds = 1.5;
inline constexpr int kMostPassesPerWindow = 4;
inline constexpr double kLeastProgressSeconds = 1.0;

// The most windows decoded at once, whatever the threads: memory, not speed, bounds them.
inline constexpr size_t kMostDecodersInFlight = 6;

// Recognises a whole recording: cut at pauses into windows, each decoded once, on up to
// `threads` threads, the results delivered in audio order whatever the thread count.
class WhisperAnalyzer final : public Analyzer {
  public:
    WhisperAnalyzer(std::shared_ptr<WhisperTranscriber> transcriber, unsigned threads);

    std::optional<double> analyzeSequence(const std::filesystem::path& audio) override;
    void finalizeAndFinish(double through) override;
    void finalizeAndFinishThroughEndOfInput() override;
    void observeProgress(std::function<void(double)> observer) override;

    // The results of one window's samples, a segment each, timed from `offset` seconds.
    std::vector<Result> recogniseWindow(std::span<const float> samples, double offset,
                                        foundation::WorkerPool& pool) const;

  private:
    WindowTranscript decodeOnce(std::span<const float> samples, foundation::WorkerPool& pool) const;

    std::shared_ptr<WhisperTranscriber> transcriber_;
    unsigned threads_;
    std::function<void(double)> observer_;
};

}  // namespace platform::speech::whisper
