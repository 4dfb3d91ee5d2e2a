#pragma once

#include <cstdint>

// The samples every recording is worked on as: one channel at kSampleRate, 16-bit PCM.
namespace platform::audio {

// Samples a second: what the platform's converter writes and every engine and aligner reads.
inline constexpr int kSampleRate = 16000;

// The float a 16-bit sample reads as, exactly as the platform's audio reader reads it.
constexpr float floatOfPcm16(int16_t sample) {
    return static_cast<float>(sample) * (1.0f / 32768.0f);
}

}  // namespace platform::audio
