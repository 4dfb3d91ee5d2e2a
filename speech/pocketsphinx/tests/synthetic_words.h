/*
 * Builds test audio by running espeak-ng and ffmpeg for each word and appending the trimmed result
 * to one growing buffer. A word's times are read off the buffer's length before and after the
 * append, so they match the samples by construction. Each word overwrites the same two files in
 * the folder, which must exist and must not be shared by calls running at once.
 */
#pragma once

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/audio/audio_file.h"
#include "platform/process/run_process.h"

// Speech with words at known times: each word spoken alone by espeak-ng, cut to where its sound
// is, and laid after the one before with a pause between.
namespace speech_test {

struct TimedWord {
    std::string word;
    double start = 0;  // seconds
    double end = 0;
};

struct TimedSpeech {
    std::vector<float> samples;  // 16 kHz
    std::vector<TimedWord> words;
};

inline TimedSpeech speakWords(const std::vector<std::string>& words,
                              const std::filesystem::path& folder, double pause = 0.3) {
    constexpr double kRate = 16000;
    // Relative to full scale at 1.0; quieter samples at either end of a word count as silence.
    constexpr float kSilence = 0.01F;
    TimedSpeech speech;
    // The speech opens with a pause too: 0.3 s is 4800 samples, so the first word starts at 0.3.
    speech.samples.assign(static_cast<size_t>(pause * kRate), 0.0F);
    for (const auto& word : words) {
        const auto spoken = folder / "spoken.wav";
        const auto resampled = folder / "word.wav";
        // The "--" keeps a word that begins with a dash from being read as an option. ffmpeg runs
        // only if espeak-ng succeeded, and needs "-y" because word.wav is already there from the
        // second word on.
        if (platform::runProcess("/usr/bin/espeak-ng",
                                 {"-v", "en-us", "-w", spoken.string(), "--", word})
                    .status != 0 ||
            platform::runProcess("/usr/bin/ffmpeg",
                                 {"-loglevel", "error", "-y", "-i", spoken.string(), "-ar", "16000",
                                  "-ac", "1", resampled.string()})
                    .status != 0) {
            throw std::runtime_error("could not speak " + word);
        }
        const auto samples = platform::audio::readFirstChannel(resampled);
        // The sound is kept as [first, last). If everything is quiet, first meets last, nothing is
        // appended and the word's start equals its end.
        size_t first = 0, last = samples.size();
        while (first < last && std::abs(samples[first]) < kSilence) {
            ++first;
        }
        while (last > first && std::abs(samples[last - 1]) < kSilence) {
            --last;
        }
        // Taken before the append: 8000 samples laid after the first 4800 give 0.3 to 0.8, and the
        // next word starts at 1.1.
        const double start = static_cast<double>(speech.samples.size()) / kRate;
        speech.samples.insert(speech.samples.end(), samples.begin() + static_cast<long>(first),
                              samples.begin() + static_cast<long>(last));
        speech.words.push_back({word, start, static_cast<double>(speech.samples.size()) / kRate});
        speech.samples.insert(speech.samples.end(), static_cast<size_t>(pause * kRate), 0.0F);
    }
    return speech;
}

}  // namespace speech_test
