#pragma once

#include <optional>
#include <span>
#include <vector>

#include "speech/whisper/model_config.h"
#include "speech/whisper/vocabulary.h"

namespace speech::whisper {

// The seconds one timestamp token stands for.
inline constexpr double kSecondsPerTimestamp = 0.02;

// The rules a window's next token obeys when decoding with timestamps: the model's suppressed
// tokens and the special tokens never; no blank and no end of text first; a first timestamp of at
// most one second; timestamps in pairs that never go back in time; and a timestamp whenever the
// timestamps together are likelier than any one text token.
class TokenRules {
  public:
    // `audioSeconds`, when given, is the audio the window holds: no timestamp lies beyond it.
    TokenRules(const Vocabulary& vocabulary, const ModelConfig& config,
               std::optional<double> audioSeconds);

    // Sets to minus infinity the logits (one per vocabulary entry) of the tokens that may not
    // follow `sampled`, the tokens chosen in this window after its prompt. Throws
    // std::invalid_argument when the logits are not one per vocabulary entry.
    void apply(std::span<const int> sampled, std::span<float> logits) const;

    bool isTimestamp(int id) const { return id >= firstTimestamp_; }
    // The seconds within the window a timestamp token stands for.
    double secondsOf(int timestamp) const;

  private:
    std::size_t vocabularySize_;
    int endOfText_;
    int firstTimestamp_;
    int lastTimestamp_;                 // the latest allowed
    int latestFirstTimestamp_;          // the latest allowed as the window's first token
    std::vector<int> suppressed_;       // always
    std::vector<int> suppressedFirst_;  // as the window's first token
};

// log(sum(exp(x))) over `values`, summed in their order: minus infinity when all are.
double logSumExp(std::span<const float> values);

}  // namespace speech::whisper
