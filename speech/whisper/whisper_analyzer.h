#pragma once

#include <span>
#include <vector>

#include "foundation/worker_pool.h"
#include "platform/speech/speech_engine.h"
#include "speech/whisper/prompt.h"
#include "speech/whisper/recognition_model.h"
#include "speech/whisper/window_decoder.h"

namespace speech::whisper {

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

// Recognises whole recordings in one language of a model: each is cut at pauses into windows,
// each decoded once, on up to the threads it is given, the results in audio order whatever the
// thread count.
class WhisperAnalyzer {
  public:
    WhisperAnalyzer(const RecognitionModel& model, Prompt prompt);

    std::vector<platform::speech::Result> analyze(const platform::speech::Recording& recording,
                                                  unsigned threads,
                                                  const platform::speech::Progress& progress) const;

    // The results of one window's samples, a segment each, timed from `offset` seconds.
    std::vector<platform::speech::Result> recogniseWindow(std::span<const float> samples,
                                                          double offset,
                                                          foundation::WorkerPool& pool) const;

  private:
    WindowTranscript decodeOnce(std::span<const float> samples, foundation::WorkerPool& pool) const;

    const RecognitionModel& model_;
    Prompt prompt_;
};

}  // namespace speech::whisper
