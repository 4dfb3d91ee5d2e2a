#include "speech/whisper/log_mel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>

#include "speech/whisper/tests/log_mel_reference.h"

namespace speech::whisper {
namespace {

// The signal tools/whisper/log_mel_reference.py computes: 1 s of a chirp from 100 Hz to 4 kHz
// plus a 440 Hz tone, worked out in double and rounded to float.
std::vector<float> chirpAndTone() {
    std::vector<float> samples(kSampleRate);
    for (std::size_t n = 0; n < samples.size(); ++n) {
        const double t = static_cast<double>(n) / kSampleRate;
        const double chirp =
            0.5 * std::sin(2.0 * std::numbers::pi * (100.0 * t + 0.5 * 3900.0 * t * t));
        const double tone = 0.25 * std::sin(2.0 * std::numbers::pi * 440.0 * t);
        samples[n] = static_cast<float>(chirp + tone);
    }
    return samples;
}

// The reference is float64 throughout; this front end works in float32, as the model was trained.
// Measured: over the fixture's values the largest difference is 2.9e-6 and over the band means
// 5e-8; over all 240,000 values of the window it is 3.1e-5, at values just above the floor (8
// decades below the loudest), where float32's rounding in the FFT shows. Steps of interest in the
// output are ~1e-2, and a symmetric instead of a periodic window moves the fixture by 7e-2 and the
// band means by 8e-3: 1e-4 leaves room for another compiler's rounding and catches such faults.
constexpr double kTolerance = 1e-4;

TEST(LogMel, MatchesTheIndependentReference) {
    const LogMelSpectrogram mel = logMelWindow(chirpAndTone());
    ASSERT_EQ(mel.frames, kWindowFrames);
    ASSERT_EQ(mel.values.size(), static_cast<std::size_t>(kMelBands) * kWindowFrames);

    double largest = 0.0;
    std::size_t i = 0;
    for (const int frame : reference::kFrames) {
        for (const int band : reference::kBands) {
            const double expected = reference::kValues[i++];
            EXPECT_NEAR(mel.at(band, frame), expected, kTolerance)
                << "frame " << frame << ", band " << band;
            largest = std::max(largest, std::abs(mel.at(band, frame) - expected));
        }
    }
    for (int band = 0; band < kMelBands; ++band) {
        double sum = 0.0;
        for (int frame = 0; frame < mel.frames; ++frame)
            sum += mel.at(band, frame);
        EXPECT_NEAR(sum / mel.frames, reference::kBandMeans[band], kTolerance) << "band " << band;
    }
    RecordProperty("largest_difference", std::to_string(largest));
}

TEST(LogMel, FilterBankMatchesTheIndependentReference) {
    const MelFilterBank& bank = MelFilterBank::slaney();
    for (int band = 0; band < kMelBands; ++band) {
        SCOPED_TRACE(band);
        EXPECT_EQ(bank.firstBin(band), reference::kFilterFirstBins[band]);
        EXPECT_EQ(bank.lastBin(band), reference::kFilterLastBins[band]);
        float peak = 0.0F;
        double sum = 0.0;
        for (int bin = 0; bin < kFrequencyBins; ++bin) {
            peak = std::max(peak, bank.weight(band, bin));
            sum += bank.weight(band, bin);
        }
        EXPECT_NEAR(peak, reference::kFilterPeaks[band], 1e-6 * reference::kFilterPeaks[band]);
        EXPECT_NEAR(sum, reference::kFilterSums[band], 1e-6 * reference::kFilterSums[band]);
    }
}

TEST(LogMel, FilterBankIsAreaNormalisedTrianglesWithRisingCentres) {
    const MelFilterBank& bank = MelFilterBank::slaney();
    constexpr double kBinHz = static_cast<double>(kSampleRate) / kFftSize;
    for (int band = 0; band < kMelBands; ++band) {
        SCOPED_TRACE(band);
        const int first = bank.firstBin(band);
        const int last = bank.lastBin(band);
        ASSERT_LE(first, last);
        // One run of nonzero weights that rises, then falls.
        bool falling = false;
        double area = 0.0;
        for (int bin = 0; bin < kFrequencyBins; ++bin) {
            const float weight = bank.weight(band, bin);
            EXPECT_EQ(weight > 0.0F, bin >= first && bin <= last) << "bin " << bin;
            if (bin > first && bin <= last) {
                const float previous = bank.weight(band, bin - 1);
                if (weight < previous)
                    falling = true;
                if (falling) {
                    EXPECT_LE(weight, previous) << "bin " << bin;
                }
            }
            area += weight * kBinHz;
        }
        // Unit area in Hz, up to sampling the triangle every 40 Hz (the narrowest spans 133 Hz).
        EXPECT_NEAR(area, 1.0, 0.1);
        // The peak sits at the bin nearest the centre, and centres climb.
        const double centreBin = bank.centreHz(band) / kBinHz;
        EXPECT_GE(centreBin, first - 1);
        EXPECT_LE(centreBin, last + 1);
        if (band > 0) {
            EXPECT_GT(bank.centreHz(band), bank.centreHz(band - 1));
        }
    }
    EXPECT_GT(bank.centreHz(0), 0.0);
    EXPECT_LT(bank.centreHz(kMelBands - 1), kSampleRate / 2.0);
}

TEST(LogMel, SilenceGivesAConstantWindow) {
    const LogMelSpectrogram mel = logMelWindow(std::vector<float>(kWindowSamples, 0.0F));
    ASSERT_EQ(mel.frames, kWindowFrames);
    // log10 of the 1e-10 clamp, rescaled.
    for (const float value : mel.values)
        ASSERT_FLOAT_EQ(value, -1.5F);
}

TEST(LogMel, AShortInputIsZeroPaddedAndALongOneCut) {
    const std::vector<float> signal = chirpAndTone();
    const LogMelSpectrogram shortWindow = logMelWindow(std::span(signal).first(kSampleRate / 2));
    ASSERT_EQ(shortWindow.frames, kWindowFrames);
    const float lowest = *std::min_element(shortWindow.values.begin(), shortWindow.values.end());
    const float highest = *std::max_element(shortWindow.values.begin(), shortWindow.values.end());
    EXPECT_FLOAT_EQ(lowest, highest - 2.0F);  // 8 decades below the loudest, rescaled
    // Frames whose 400 samples lie past the half second see only the padding's zeros.
    const int firstSilent = (kSampleRate / 2 + kFftSize / 2) / kHopLength + 1;
    float loudestAtTenth = lowest;  // 0.1 s in: the chirp and the tone sound
    for (int band = 0; band < kMelBands; ++band) {
        loudestAtTenth = std::max(loudestAtTenth, shortWindow.at(band, 10));
        for (int frame = firstSilent; frame < kWindowFrames; ++frame) {
            ASSERT_EQ(shortWindow.at(band, frame), lowest)
                << "band " << band << ", frame " << frame;
        }
    }

    EXPECT_GT(loudestAtTenth, lowest + 1.0F);

    std::vector<float> longer(kWindowSamples + 12345, 0.0F);
    std::copy(signal.begin(), signal.end(), longer.begin());
    longer.back() = 1.0F;  // beyond the window: must not count
    const LogMelSpectrogram cut = logMelWindow(longer);
    EXPECT_EQ(cut.values, logMelWindow(signal).values);
}

// A click shows in the frames whose 400 samples reach it, loudest in the frame centred on it:
// this pins the centring and the reflection at the start.
TEST(LogMel, FramesAreCentredOnTheirSample) {
    struct Case {
        int clickAt;
        int loudestFrame;
    };
    for (const Case c : {Case{8000, 50}, Case{8080, 50}, Case{0, 0}, Case{150, 1}}) {
        SCOPED_TRACE(c.clickAt);
        std::vector<float> samples(kSampleRate, 0.0F);
        samples[c.clickAt] = 1.0F;
        const LogMelSpectrogram mel = logMelSpectrogram(samples);
        ASSERT_EQ(mel.frames, kSampleRate / kHopLength);
        std::vector<double> energy(static_cast<std::size_t>(mel.frames), 0.0);
        for (int frame = 0; frame < mel.frames; ++frame) {
            for (int band = 0; band < kMelBands; ++band)
                energy[frame] += mel.at(band, frame);
        }
        const auto loudest = std::max_element(energy.begin(), energy.end()) - energy.begin();
        EXPECT_EQ(loudest, c.loudestFrame);
        const double floorEnergy = *std::min_element(energy.begin(), energy.end());
        for (int frame = 0; frame < mel.frames; ++frame) {
            // A window of 400 samples centred at frame * 160 reaches the click, or its reflection.
            const int distance =
                std::min(std::abs(frame * kHopLength - c.clickAt), frame * kHopLength + c.clickAt);
            if (distance >= kFftSize / 2) {
                EXPECT_EQ(energy[frame], floorEnergy) << "frame " << frame;
            }
            if (distance < kFftSize / 2 - 20) {
                EXPECT_GT(energy[frame], floorEnergy) << "frame " << frame;
            }
        }
    }
}

// The first and last frames reach past the ends of the samples and see them mirrored there (the
// edge sample not repeated): the same frames as in a signal where the mirrored samples are real.
TEST(LogMel, TheEndsAreReflected) {
    std::vector<float> samples(kSampleRate);
    for (std::size_t n = 0; n < samples.size(); ++n) {
        const double t = static_cast<double>(n) / kSampleRate;
        const bool burst = n >= 7000 && n < 9000;  // loudest in the middle, so the maxima agree
        samples[n] =
            static_cast<float>(0.05 * std::sin(2.0 * std::numbers::pi * 300.0 * t + 0.7) +
                               (burst ? 0.8 * std::sin(2.0 * std::numbers::pi * 1000.0 * t) : 0.0));
    }
    constexpr std::size_t kBefore =
        std::size_t{2} * kHopLength;  // two frames, a whole window's half and more
    constexpr std::size_t kAfter = kFftSize;
    std::vector<float> mirrored;
    for (std::size_t n = kBefore; n > 0; --n)
        mirrored.push_back(samples[n]);
    mirrored.insert(mirrored.end(), samples.begin(), samples.end());
    for (std::size_t n = 1; n <= kAfter; ++n)
        mirrored.push_back(samples[samples.size() - 1 - n]);

    const LogMelSpectrogram mel = logMelSpectrogram(samples);
    const LogMelSpectrogram extended = logMelSpectrogram(mirrored);
    constexpr int kShift = kBefore / kHopLength;
    ASSERT_EQ(mel.frames, kSampleRate / kHopLength);
    for (int frame = 0; frame < mel.frames; ++frame) {
        for (int band = 0; band < kMelBands; ++band) {
            ASSERT_EQ(mel.at(band, frame), extended.at(band, frame + kShift))
                << "frame " << frame << ", band " << band;
        }
    }
}

TEST(LogMel, FrameCountIsOnePerHopWithTheLastDropped) {
    struct Case {
        std::size_t samples;
        int frames;
    };
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{159, 0}, Case{160, 1}, Case{170, 1},
                         Case{401, 2}, Case{16000, 100}, Case{16159, 100}, Case{16160, 101}}) {
        SCOPED_TRACE(c.samples);
        std::vector<float> samples(c.samples);
        for (std::size_t n = 0; n < samples.size(); ++n)
            samples[n] = static_cast<float>(std::sin(0.1 * n));
        const LogMelSpectrogram mel = logMelSpectrogram(samples);
        EXPECT_EQ(mel.frames, c.frames);
        EXPECT_EQ(mel.values.size(), static_cast<std::size_t>(kMelBands) * c.frames);
        for (const float value : mel.values)
            EXPECT_TRUE(std::isfinite(value));
    }
}

TEST(LogMel, SameSamplesGiveTheSameBitsOnAnyThread) {
    const std::vector<float> signal = chirpAndTone();
    const LogMelSpectrogram here = logMelWindow(signal);
    LogMelSpectrogram elsewhere;
    std::thread([&] { elsewhere = logMelWindow(signal); }).join();
    ASSERT_EQ(here.values.size(), elsewhere.values.size());
    EXPECT_EQ(std::memcmp(here.values.data(), elsewhere.values.data(),
                          here.values.size() * sizeof(float)),
              0);
}

}  // namespace
}  // namespace speech::whisper
