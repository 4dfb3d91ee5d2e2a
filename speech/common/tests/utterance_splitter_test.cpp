/*
 * Runs the splitter over noisy speech, made-up tones and silence, and the joining of utterances
 * over hand-written ranges. The noisy and unbroken cases check coverage and length through one
 * helper, since their exact cuts do not matter; the others check where the boundaries fall.
 */
#include "speech/common/utterance_splitter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "speech/common/tests/speech_test_audio.h"

using speech::SampleRange;
using speech::splitAtPauses;

namespace {

constexpr size_t kRate = 16000;

// Every sample in exactly one utterance: the ranges follow each other without gap or overlap
// from the first sample to the last.
void expectCoverage(const std::vector<SampleRange>& ranges, size_t samples, double maxSeconds) {
    // A fatal assertion returns from this helper only, which is enough to keep front() and back()
    // off an empty vector.
    ASSERT_FALSE(ranges.empty());
    EXPECT_EQ(ranges.front().begin, 0u);
    EXPECT_EQ(ranges.back().end, samples);
    for (size_t i = 0; i < ranges.size(); ++i) {
        EXPECT_LT(ranges[i].begin, ranges[i].end);
        EXPECT_LE(ranges[i].end - ranges[i].begin, static_cast<size_t>(maxSeconds * kRate));
        if (i > 0) {
            EXPECT_EQ(ranges[i].begin, ranges[i - 1].end);
        }
    }
}

std::vector<float> tone(double seconds, double amplitude) {
    std::vector<float> samples(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * 220 * double(i) / kRate));
    }
    return samples;
}

void append(std::vector<float>& to, const std::vector<float>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

TEST(UtteranceSplitter, SpeechAFewDecibelsAboveALoudFloorIsCutButNeverDropped) {
    for (double snr : {3.0, 6.0, 20.0}) {
        const auto mixed = speech_test::speechInNoise(snr);
        expectCoverage(splitAtPauses(mixed), mixed.size(), 25.0);
        // The same audio under a tighter limit may need more cuts, but still no sample may be
        // lost.
        expectCoverage(splitAtPauses(mixed, 5.0), mixed.size(), 5.0);
    }
}

TEST(UtteranceSplitter, CutsFallInThePausesAndOnlyProvableSilenceIsLeftOut) {
    // In seconds the layout is silence from 0 to 3, tone to 7, pause to 8 and tone to 12.
    std::vector<float> audio(3 * kRate, 0.0f);  // digital silence
    append(audio, tone(4, 0.3));
    append(audio, std::vector<float>(kRate, 0.0005f));  // a pause at -66 dB
    append(audio, tone(4, 0.3));
    const auto ranges = splitAtPauses(audio);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges.front().begin, 0u);  // the quiet lead-in goes with the first utterance
    // The one cut must lie inside the pause between 7 and 8 s. The silent lead-in touches the
    // start of the audio, so it offers no cut.
    EXPECT_GE(ranges[0].end, 7 * kRate);
    EXPECT_LE(ranges[0].end, 8 * kRate);
    EXPECT_EQ(ranges[1].begin, ranges[0].end);
    EXPECT_EQ(ranges[1].end, audio.size());

    // Here no frame reaches -55 dB, so whatever pieces are made are all dropped.
    EXPECT_TRUE(splitAtPauses(std::vector<float>(10 * kRate, 0.0f)).empty());
    EXPECT_TRUE(splitAtPauses(std::span<const float>{}).empty());
}

TEST(UtteranceSplitter, UnbrokenSoundIsCutToTheMaximumLength) {
    // A steady tone has no pause between louder parts, so the length limit alone makes the cuts:
    // 6130 frames against 2500 allowed.
    const auto audio = tone(61.3, 0.3);
    expectCoverage(splitAtPauses(audio, 25.0), audio.size(), 25.0);
}

TEST(UtteranceSplitter, UtterancesJoinIntoWindowsThatNeverExceedTheLength) {
    constexpr size_t kSecond = 16000;
    const struct {
        std::vector<SampleRange> utterances;
        std::vector<std::pair<size_t, size_t>> windows;  // in seconds
    } cases[] = {
        {{}, {}},
        {{{0, 5 * kSecond}}, {{0, 5}}},
        // Joined across the gap left out as silence, up to the length exactly.
        {{{0, 5 * kSecond}, {8 * kSecond, 10 * kSecond}}, {{0, 10}}},
        {{{0, 4 * kSecond}, {4 * kSecond, 9 * kSecond}, {9 * kSecond, 12 * kSecond}},
         {{0, 9}, {9, 12}}},
        // Longer than a window: alone.
        {{{0, 2 * kSecond}, {2 * kSecond, 14 * kSecond}, {14 * kSecond, 15 * kSecond}},
         {{0, 2}, {2, 14}, {14, 15}}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<size_t, size_t>> windows;
        // With 10 s allowed, a window from 0 to 9 s cannot take an utterance that ends at 12 s, so
        // that one opens the next window.
        for (const auto& w : joinIntoWindows(c.utterances, 10.0)) {
            windows.emplace_back(w.begin / kSecond, w.end / kSecond);
        }
        EXPECT_EQ(windows, c.windows);
    }
}

}  // namespace
