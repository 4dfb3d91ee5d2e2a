#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/audio/audio_file.h"
#include "platform/speech/speech_engine.h"

namespace quillery {

// A prepared file (16 kHz mono 16-bit) as the recording the engines read in pieces, and as the
// floats the acoustic model reads whole; the file is opened once for all of them.
class PreparedRecording final : public platform::speech::Recording {
  public:
    explicit PreparedRecording(const std::filesystem::path& wav) : reader_(wav) {}

    size_t sampleCount() const override;
    std::vector<int16_t> samples(size_t begin, size_t count) const override;
    // Every sample as a float; throws AlignError when there is no memory for them.
    std::vector<float> floats() const;

  private:
    platform::audio::AudioFileReader reader_;
};

}  // namespace quillery
