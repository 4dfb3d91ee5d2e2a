/*
 * Turns samples into a spectrogram frame by frame: window, FFT, power, then a weighted sum per mel
 * band. The logarithm waits until all frames are summed, because its floor depends on the loudest
 * band value of the whole signal. The window and the filter bank are built once and only read
 * afterwards, while each call has its own FFT plan and buffers. logMelWindow fixes the length
 * first and then takes the same path.
 */
#include "speech/whisper/log_mel.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <stdexcept>

namespace speech::whisper {
namespace {

// Slaney's mel scale: linear below 1 kHz at 200/3 Hz a mel, logarithmic above (27 mels for each
// factor of 6.4).
constexpr double kLinearHzPerMel = 200.0 / 3.0;
constexpr double kLogStartHz = 1000.0;
// 1000 Hz is mel 15, where the linear and logarithmic parts meet.
constexpr double kLogStartMel = kLogStartHz / kLinearHzPerMel;
const double kLogStep = std::log(6.4) / 27.0;

// 6400 Hz, for example, gives 15 + 27 = 42 mels.
double hzToMel(double hz) {
    if (hz < kLogStartHz)
        return hz / kLinearHzPerMel;
    return kLogStartMel + std::log(hz / kLogStartHz) / kLogStep;
}

// The inverse of hzToMel; both must switch branches at the same point.
double melToHz(double mel) {
    if (mel < kLogStartMel)
        return mel * kLinearHzPerMel;
    return kLogStartHz * std::exp(kLogStep * (mel - kLogStartMel));
}

// Keeps log10 finite for a silent band.
constexpr float kPowerFloor = 1e-10F;
constexpr float kDynamicRange = 8.0F;  // decades kept below the loudest value

std::array<float, kFftSize> periodicHann() {
    std::array<float, kFftSize> window{};
    for (int n = 0; n < kFftSize; ++n) {
        // Dividing by kFftSize, not kFftSize - 1, makes the window periodic: it starts at 0, peaks
        // at n = 200 and leaves out the closing zero at n = 400.
        window[n] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / kFftSize));
    }
    return window;
}

// Where sample index `index` falls after reflecting the signal at both ends, as often as needed
// (the edge sample itself is not repeated).
std::size_t reflected(std::ptrdiff_t index, std::ptrdiff_t size) {
    // The period below would be 0, and the remainder by it undefined.
    if (size == 1)
        return 0;
    // With 5 samples the period is 8: index -2 falls on 2, index 5 on 3 and index 9 on 1.
    const std::ptrdiff_t period = 2 * (size - 1);
    index = std::abs(index) % period;
    return static_cast<std::size_t>(index < size ? index : period - index);
}

// A real FFT plan of kFftSize points in memory this object owns; one per call, so that calls on
// different threads share nothing.
class RealFft {
  public:
    RealFft() {
        std::size_t size = 0;
        // Without memory this call only reports the size needed; the second one builds the plan
        // inside memory_. So plan_ needs no freeing of its own, and memory_ must not be resized
        // while it is in use.
        kiss_fftr_alloc(kFftSize, 0, nullptr, &size);
        memory_.resize(size);
        plan_ = kiss_fftr_alloc(kFftSize, 0, memory_.data(), &size);
        if (plan_ == nullptr)
            throw std::runtime_error("cannot set up the FFT");
    }

    void transform(const float* in, kiss_fft_cpx* out) const { kiss_fftr(plan_, in, out); }

  private:
    std::vector<std::byte> memory_;
    kiss_fftr_cfg plan_ = nullptr;
};

}  // namespace

MelFilterBank::MelFilterBank() {
    const double topMel = hzToMel(kSampleRate / 2.0);
    for (int i = 0; i < kMelBands + 2; ++i) {
        edgesHz_[i] = melToHz(topMel * i / (kMelBands + 1));
    }
    constexpr double kBinHz = static_cast<double>(kSampleRate) / kFftSize;
    for (int band = 0; band < kMelBands; ++band) {
        const double lower = edgesHz_[band];
        const double centre = edgesHz_[band + 1];
        const double upper = edgesHz_[band + 2];
        // A triangle's area is half its base times its height, so this height gives an area of 1.
        const double area = 2.0 / (upper - lower);
        // An empty range: should no bin fall inside the triangle, the summing loop in
        // logMelSpectrogram runs zero times.
        firstBins_[band] = kFrequencyBins;
        lastBins_[band] = -1;
        for (int bin = 0; bin < kFrequencyBins; ++bin) {
            const double hz = bin * kBinHz;
            const double rising = (hz - lower) / (centre - lower);
            const double falling = (upper - hz) / (upper - centre);
            // The lower of the two slopes forms the triangle; outside it one of them is negative
            // and is cut to 0.
            const double weight = std::max(0.0, std::min(rising, falling)) * area;
            weights_[band][bin] = static_cast<float>(weight);
            if (weight > 0.0) {
                firstBins_[band] = std::min(firstBins_[band], bin);
                lastBins_[band] = bin;
            }
        }
    }
}

const MelFilterBank& MelFilterBank::slaney() {
    static const MelFilterBank bank;
    return bank;
}

LogMelSpectrogram logMelSpectrogram(std::span<const float> samples) {
    static const std::array<float, kFftSize> window = periodicHann();
    const MelFilterBank& bank = MelFilterBank::slaney();
    const RealFft fft;

    LogMelSpectrogram result;
    // Whole hops only: 399 samples give 2 frames, centred on samples 0 and 160.
    result.frames = static_cast<int>(samples.size() / kHopLength);
    const auto frames = static_cast<std::size_t>(result.frames);
    result.values.resize(frames * kMelBands);
    const auto size = static_cast<std::ptrdiff_t>(samples.size());

    std::array<float, kFftSize> frame{};
    std::array<kiss_fft_cpx, kFrequencyBins> spectrum{};
    std::array<float, kFrequencyBins> power{};
    float loudest = kPowerFloor;
    for (std::size_t t = 0; t < frames; ++t) {
        // Frame t is centred on sample t * kHopLength, so the first starts at -200. In a
        // 480,000-sample window only frames 0, 1 and 2999 reach past an end and take the slower
        // reflecting path.
        const std::ptrdiff_t start = static_cast<std::ptrdiff_t>(t) * kHopLength - kFftSize / 2;
        if (start >= 0 && start + kFftSize <= size) {
            const float* in = samples.data() + start;
            for (int n = 0; n < kFftSize; ++n)
                frame[n] = in[n] * window[n];
        } else {
            for (int n = 0; n < kFftSize; ++n)
                frame[n] = samples[reflected(start + n, size)] * window[n];
        }
        fft.transform(frame.data(), spectrum.data());
        for (int k = 0; k < kFrequencyBins; ++k) {
            power[k] = spectrum[k].r * spectrum[k].r + spectrum[k].i * spectrum[k].i;
        }
        for (int band = 0; band < kMelBands; ++band) {
            float sum = 0.0F;
            for (int k = bank.firstBin(band); k <= bank.lastBin(band); ++k) {
                sum += bank.weight(band, k) * power[k];
            }
            result.values[static_cast<std::size_t>(band) * frames + t] = sum;
            loudest = std::max(loudest, sum);
        }
    }

    // loudest starts at kPowerFloor, so this is at least -18. In complete silence every value is
    // (-10 + 4) / 4 = -1.5.
    const float floor = std::log10(loudest) - kDynamicRange;
    for (float& value : result.values) {
        value = (std::max(std::log10(std::max(value, kPowerFloor)), floor) + 4.0F) / 4.0F;
    }
    return result;
}

LogMelSpectrogram logMelWindow(std::span<const float> samples) {
    std::vector<float> padded(kWindowSamples, 0.0F);
    const std::size_t kept = std::min(samples.size(), padded.size());
    std::copy_n(samples.begin(), kept, padded.begin());
    return logMelSpectrogram(padded);
}

}  // namespace speech::whisper
