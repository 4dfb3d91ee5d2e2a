#pragma once

#include <memory>
#include <span>
#include <vector>

namespace speech::whisper {

// One decoding hypothesis over one window's audio: the decoder with the tokens fed so far (its
// key/value cache). Decoding asks it for the scores of the next token; beam search copies it.
class TokenScorer {
  public:
    virtual ~TokenScorer() = default;
    // Feeds `tokens` after those fed before and returns the logits of the token that follows the
    // last of them, one per vocabulary entry. Throws std::length_error when the sequence would
    // exceed the model's text context.
    virtual std::vector<float> advance(std::span<const int> tokens) = 0;
    // The number of tokens fed so far.
    virtual std::size_t length() const = 0;
    // An independent copy with the same tokens fed.
    virtual std::unique_ptr<TokenScorer> clone() const = 0;
};

}  // namespace speech::whisper
