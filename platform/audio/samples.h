#pragma once

// The samples every recording is worked on as: one channel at kSampleRate, 16-bit PCM.
namespace platform::audio {

// Samples a second: what the platform's converter writes and every engine and aligner reads.
inline constexpr int kSampleRate = 16000;

}  // namespace platform::audio
