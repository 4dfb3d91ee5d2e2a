#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "foundation/worker_pool.h"
#include "speech/whisper/encoder.h"
#include "speech/whisper/token_scorer.h"
#include "speech/whisper/whisper_model.h"

namespace speech::whisper {

// The decoder over one window's audio features, with the keys and values of the tokens fed so far
// cached, so that each new token costs one row through the network. The audio's keys and values
// are computed once, when the session is made, and shared by its clones: for another hypothesis
// over the same audio, clone a session rather than make a new one. Not thread-safe; distinct
// sessions may run in parallel.
class DecoderSession final : public TokenScorer {
  public:
    // Runs on the pool's threads, as its clones do; the pool outlives them. Throws
    // std::invalid_argument when the features are not of the model's width or are longer than its
    // audio context.
    DecoderSession(std::shared_ptr<const WhisperModel> model,
                   const std::shared_ptr<const AudioFeatures>& audio, foundation::WorkerPool& pool);

    // Throws std::invalid_argument for no tokens or a token outside the vocabulary.
    std::vector<float> advance(std::span<const int> tokens) override;
    std::size_t length() const override { return length_; }
    std::unique_ptr<TokenScorer> clone() const override;

  private:
    struct AudioKeysValues;

    std::shared_ptr<const WhisperModel> model_;
    foundation::WorkerPool* pool_;
    std::shared_ptr<const AudioKeysValues> audio_;
    // Per layer, [length][width] each.
    std::vector<std::vector<float>> keys_;
    std::vector<std::vector<float>> values_;
    std::size_t length_ = 0;
};

}  // namespace speech::whisper
