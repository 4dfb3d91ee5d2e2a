#pragma once

#include <array>
#include <span>
#include <vector>

#include "platform/audio/samples.h"

// The recogniser's front end: Whisper's log-mel spectrogram of 16 kHz mono samples.
namespace speech::whisper {

inline constexpr int kSampleRate = platform::audio::kSampleRate;
inline constexpr int kFftSize = 400;    // 25 ms
inline constexpr int kHopLength = 160;  // 10 ms
inline constexpr int kFrequencyBins = kFftSize / 2 + 1;
inline constexpr int kMelBands = 80;
// The model reads 30 s at a time: 3,000 frames.
inline constexpr int kWindowSamples = 30 * kSampleRate;
inline constexpr int kWindowFrames = kWindowSamples / kHopLength;

// Slaney's mel filter bank over the FFT's bins (0 Hz to 8 kHz), as librosa makes it with
// norm="slaney": band b is a triangle rising from edge b to edge b + 1 and falling to edge b + 2,
// the 82 edges equally spaced on Slaney's mel scale, scaled to unit area in Hz.
class MelFilterBank {
  public:
    // Computed once, on first use; safe to call from any thread.
    static const MelFilterBank& slaney();

    float weight(int band, int bin) const { return weights_[band][bin]; }
    // The band's nonzero weights lie in [firstBin, lastBin].
    int firstBin(int band) const { return firstBins_[band]; }
    int lastBin(int band) const { return lastBins_[band]; }
    // Where the band's triangle peaks, in Hz.
    double centreHz(int band) const { return edgesHz_[band + 1]; }

  private:
    MelFilterBank();

    std::array<std::array<float, kFrequencyBins>, kMelBands> weights_{};
    std::array<int, kMelBands> firstBins_{};
    std::array<int, kMelBands> lastBins_{};
    std::array<double, kMelBands + 2> edgesHz_{};
};

// A log-mel spectrogram, band-major: values[band * frames + frame], i.e. [kMelBands][frames]
// row-major, the layout the encoder's first convolution reads.
struct LogMelSpectrogram {
    int frames = 0;
    std::vector<float> values;

    float at(int band, int frame) const {
        return values[static_cast<std::size_t>(band) * static_cast<std::size_t>(frames) +
                      static_cast<std::size_t>(frame)];
    }
};

// The spectrogram of all the samples: one frame every kHopLength samples, centred on its sample
// (the ends padded by reflection), samples.size() / kHopLength frames (the frame centred past
// the last sample is dropped). Power spectrum of a periodic Hann window, the Slaney filter bank,
// log10 clamped at 1e-10, floored at the maximum minus 8, then (x + 4) / 4. Deterministic: the
// same samples give the same bits. Thread-safe.
LogMelSpectrogram logMelSpectrogram(std::span<const float> samples);

// One 30 s model window: the first kWindowSamples samples, zero-padded when shorter, giving
// kWindowFrames frames.
LogMelSpectrogram logMelWindow(std::span<const float> samples);

}  // namespace speech::whisper
