/*
 * Runs the acoustic model on small fixture models and checks the variant name, the output across
 * layouts and element types, and the errors for a wrong class count or an absent model. The audio
 * is generated, and one fixture's output serves as the reference for the others.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "transcribe-cli/align/acoustic_model_runner.h"
#include "transcribe-cli/align/align_error.h"

using quillery::Aligner;

namespace {

std::filesystem::path fixture(const std::string& name) {
    return std::filesystem::path(QUILLERY_FIXTURES) / (name + ".mlmodelc");
}

// A deterministic chirp with some noise: enough to make the fixture models' frames differ.
std::vector<float> chirp(size_t samples) {
    std::vector<float> audio(samples);
    uint32_t noise = 1;
    for (size_t i = 0; i < samples; ++i) {
        // Unsigned arithmetic wraps at 32 bits, so the sequence is the same on each run. The top
        // 24 bits, divided by 2^24, keep the noise within 0.05 either side of zero.
        noise = noise * 1664525u + 1013904223u;
        const double t = static_cast<double>(i) / 16000;
        audio[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * (100 + 400 * t) * t) +
                                      0.1 * (static_cast<double>(noise >> 8) / (1 << 24) - 0.5));
    }
    return audio;
}

TEST(AcousticModel, VariantComesFromTheMetadataOrIsUnknown) {
    EXPECT_EQ(Aligner(fixture("tiny"), {}).variant(), "fixture-tiny-1");
    EXPECT_EQ(Aligner(fixture("no-metadata"), {.cpuOnly = true}).variant(), "unknown");
}

TEST(AcousticModel, OutputsOfAnyLayoutOrElementTypeReadTheSame) {
    const auto audio = chirp(48000);
    Aligner reference(fixture("tiny"), {});
    const auto expected = reference.logProbs(audio);
    // 48000 samples are 3 s at 16 kHz, so a frame covers 20 ms; each frame has 29 values.
    EXPECT_EQ(expected.frames, 150);
    EXPECT_EQ(expected.values.size(), 150u * 29);
    for (const char* name : {"transposed", "float64"}) {
        Aligner other(fixture(name), {});
        const auto actual = other.logProbs(audio);
        EXPECT_EQ(actual.frames, expected.frames) << name;
        EXPECT_EQ(actual.values, expected.values) << name;
    }
}

TEST(AcousticModel, AModelWithAnotherClassCountFailsEveryCall) {
    Aligner aligner(fixture("classes32"), {});
    // The second call shows that the error is not limited to the first use of the model.
    for (int call = 0; call < 2; ++call) {
        try {
            aligner.logProbs(chirp(16000));
            FAIL() << "no error";
        } catch (const quillery::AlignError& error) {
            EXPECT_STREQ(error.what(), "model has 32 labels, expected 29");
        }
    }
}

TEST(AcousticModel, AMissingModelCannotBeLoaded) {
    try {
        Aligner aligner(fixture("absent"), {});
        FAIL() << "loaded";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("absent.mlmodelc"), std::string::npos);
    }
}

}  // namespace
