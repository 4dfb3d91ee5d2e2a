#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/speech/speech_engine.h"

namespace speech {

// A recording whose samples are all in memory already (the tests, the decoding tool); they must
// outlive it.
class SamplesRecording final : public platform::speech::Recording {
  public:
    explicit SamplesRecording(std::span<const int16_t> samples) : samples_(samples) {}

    size_t sampleCount() const override { return samples_.size(); }
    std::vector<int16_t> samples(size_t begin, size_t count) const override {
        const auto piece = samples_.subspan(std::min(begin, samples_.size()));
        const auto taken = piece.first(std::min(count, piece.size()));
        return {taken.begin(), taken.end()};
    }

  private:
    std::span<const int16_t> samples_;
};

}  // namespace speech
