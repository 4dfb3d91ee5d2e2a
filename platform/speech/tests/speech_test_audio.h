/*
 * Supplies speech tests with audio: a sample recording, the same recording under noise, and a
 * writer for 16 kHz WAV files.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "platform/audio/audio_file.h"

namespace speech_test {

inline std::filesystem::path sampleSpeech() {
    return std::filesystem::path(QUILLERY_SOURCE_DIR) / "samples" / "sense-and-sensibility.wav";
}

// The divisor is at least 1, so an empty recording has level 0 instead of dividing by zero.
inline double rms(const std::vector<float>& samples) {
    double sum = 0;
    for (float s : samples) {
        sum += double(s) * s;
    }
    return std::sqrt(sum / double(std::max<size_t>(1, samples.size())));
}

// The speech with white noise whose level is `belowSpeechDb` under the speech's: a loud floor.
inline std::vector<float> speechInNoise(double belowSpeechDb) {
    auto speech = platform::audio::readFirstChannel(sampleSpeech());
    // Decibels become an amplitude factor: 20 dB below speech of level 0.05 gives 0.05 * 0.1 =
    // 0.005.
    const double noiseLevel = rms(speech) * std::pow(10.0, -belowSpeechDb / 20);
    // A fixed seed repeats the same noise on every run.
    std::mt19937 generator(7);
    std::normal_distribution<double> noise(0.0, noiseLevel);
    for (auto& s : speech) {
        s = static_cast<float>(std::clamp(s + noise(generator), -1.0, 1.0));
    }
    return speech;
}

inline void writeWav16k(const std::filesystem::path& path, const std::vector<float>& samples) {
    std::ofstream out(path, std::ios::binary);
    auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: the 44-byte header counts as 36.
    put32(36 + bytes);
    out.write("WAVEfmt ", 8);
    // A 16-byte format block: PCM, one channel, 16000 samples and 32000 bytes a second, 2 bytes a
    // frame, 16 bits a sample.
    put32(16);
    put16(1);
    put16(1);
    put32(16000);
    put32(32000);
    put16(2);
    put16(16);
    out.write("data", 4);
    put32(bytes);
    for (float s : samples) {
        put16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(s * 32767))));
    }
}

}  // namespace speech_test
