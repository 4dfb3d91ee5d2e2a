#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/audio/audio_file.h"

namespace speech_test {

inline std::filesystem::path sampleSpeech() {
    return std::filesystem::path(QUILLERY_SOURCE_DIR) / "samples" / "sense-and-sensibility.wav";
}

// The first channel of an audio file as its 16-bit samples.
inline std::vector<int16_t> readPcm16(const std::filesystem::path& file) {
    const platform::audio::AudioFileReader reader(file);
    return reader.pcm16(0, reader.frames());
}

// The words of the sample's reference transcription.
inline std::vector<std::string> sampleWords() {
    std::ifstream in(std::filesystem::path(QUILLERY_SOURCE_DIR) / "samples" /
                     "sense-and-sensibility.txt");
    std::vector<std::string> words;
    std::string word;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

// The words substituted, left out and added in `recognised`, over the number of `reference`
// words: the word error rate.
inline double wordErrorRate(const std::vector<std::string>& reference,
                            const std::vector<std::string>& recognised) {
    // Edit distance over words, a row at a time.
    std::vector<size_t> row(recognised.size() + 1);
    for (size_t j = 0; j < row.size(); ++j) {
        row[j] = j;
    }
    for (size_t i = 1; i <= reference.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= recognised.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({above + 1, row[j - 1] + 1,
                               diagonal + (reference[i - 1] == recognised[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return double(row.back()) / double(std::max<size_t>(1, reference.size()));
}

inline double rms(const std::vector<float>& samples) {
    double sum = 0;
    for (float s : samples) {
        sum += double(s) * s;
    }
    return std::sqrt(sum / double(std::max<size_t>(1, samples.size())));
}

// The speech with white noise whose level is `belowSpeechDb` under the speech's: a loud floor.
inline std::vector<float> speechInNoise(double belowSpeechDb, unsigned seed = 7) {
    auto speech = platform::audio::readFirstChannel(sampleSpeech());
    const double noiseLevel = rms(speech) * std::pow(10.0, -belowSpeechDb / 20);
    std::mt19937 generator(seed);
    std::normal_distribution<double> noise(0.0, noiseLevel);
    for (auto& s : speech) {
        s = static_cast<float>(std::clamp(s + noise(generator), -1.0, 1.0));
    }
    return speech;
}

// Floats in [-1, 1] as the 16-bit samples a WAV file of them holds.
inline std::vector<int16_t> pcm16(const std::vector<float>& samples) {
    std::vector<int16_t> pcm(samples.size());
    std::transform(samples.begin(), samples.end(), pcm.begin(),
                   [](float s) { return static_cast<int16_t>(std::lround(s * 32767)); });
    return pcm;
}

inline void writeWav16k(const std::filesystem::path& path, const std::vector<float>& samples) {
    std::ofstream out(path, std::ios::binary);
    auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    put32(36 + bytes);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(1);
    put32(16000);
    put32(32000);
    put16(2);
    put16(16);
    out.write("data", 4);
    put32(bytes);
    for (const int16_t s : pcm16(samples)) {
        put16(static_cast<uint16_t>(s));
    }
}

}  // namespace speech_test
