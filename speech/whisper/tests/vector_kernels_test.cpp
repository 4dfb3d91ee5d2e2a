/*
 * Holds the vectorized kernels to their scalar counterparts, bit for bit. onEveryTarget()
 * restricts Highway to one target at a time and runs a check under it; the checks feed the same
 * random input to both versions and compare the results through bitsOf(). The generators have
 * fixed seeds and start anew inside the check, so each target sees the same numbers and a failure
 * can be repeated.
 */
#include "speech/whisper/vector_kernels.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "speech/whisper/float16.h"

namespace speech::whisper {
namespace {

// The generator comes by reference and moves on, so two calls in a row give different values.
std::vector<float> randomValues(std::size_t count, float spread, std::mt19937& random) {
    std::uniform_real_distribution<float> value(-spread, spread);
    std::vector<float> values(count);
    for (float& v : values) {
        v = value(random);
    }
    return values;
}

// The bits, so that the comparison is of every bit, signed zeros included.
std::vector<std::uint32_t> bitsOf(const std::vector<float>& values) {
    std::vector<std::uint32_t> bits;
    bits.reserve(values.size());
    for (const float v : values) {
        bits.push_back(std::bit_cast<std::uint32_t>(v));
    }
    return bits;
}

// Runs the check on each instruction set the kernels were built for that this machine has.
template <typename Check>
void onEveryTarget(const Check& check) {
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        SCOPED_TRACE(hwy::TargetName(target));
        hwy::SetSupportedTargetsForTest(target);
        check();
    }
    // Zero lifts the restriction; otherwise later tests in this process would stay on the last
    // target.
    hwy::SetSupportedTargetsForTest(0);
}

// Every width around the blocks of 8 and 16, and the network's own.
const std::vector<std::size_t> kWidths = {0,  1,  7,  8,  9,  15,  16,  17,  23,
                                          24, 31, 33, 64, 65, 100, 384, 1500};

TEST(VectorKernels, DotProductsAreTheScalarOnesToTheBit) {
    onEveryTarget([] {
        std::mt19937 random(7);
        for (const std::size_t k : kWidths) {
            for (const std::size_t rows : {1U, 2U, 3U, 4U, 5U, 9U}) {
                SCOPED_TRACE("k " + std::to_string(k) + ", rows " + std::to_string(rows));
                const std::size_t outputs = 6;
                const std::size_t ldw = k + 3;  // weight rows apart, as the heads' keys are
                const std::vector<float> x = randomValues(rows * k, 2.0F, random);
                const std::vector<float> w = randomValues(outputs * ldw, 1.0F, random);
                std::vector<std::uint16_t> halves(w.size());
                for (std::size_t i = 0; i < w.size(); ++i) {
                    // The mask clears the sign and the lowest exponent bit, so the exponent can't
                    // be all ones and the largest value is 0x7bff, 65504.
                    halves[i] =
                        static_cast<std::uint16_t>(random() & 0x7bffU);  // no infinity or NaN
                }
                // Outputs 1 .. 4 of 6, ldy 7 apart: the others stay as they were.
                std::vector<float> vector(rows * 7, -1.0F);
                // Copied before the call, so the two buffers can differ only by what the kernels
                // write.
                std::vector<float> scalar = vector;
                dotRows(x.data(), rows, w.data(), ldw, k, vector.data(), 7, 1, 4);
                scalar::dotRows(x.data(), rows, w.data(), ldw, k, scalar.data(), 7, 1, 4);
                EXPECT_EQ(bitsOf(vector), bitsOf(scalar));
                // Runs on over the float results, which the check above expects to be equal in
                // both buffers.
                dotRows(x.data(), rows, halves.data(), ldw, k, vector.data(), 7, 1, 4);
                scalar::dotRows(x.data(), rows, halves.data(), ldw, k, scalar.data(), 7, 1, 4);
                EXPECT_EQ(bitsOf(vector), bitsOf(scalar));
                // The comparison would miss a stray write that both versions make, so the slots on
                // either side of 1 to 4 are also checked directly.
                EXPECT_EQ(vector[0], -1.0F);
                EXPECT_EQ(vector[5], -1.0F);
            }
        }
    });
}

TEST(VectorKernels, SoftmaxIsTheScalarOneToTheBit) {
    onEveryTarget([] {
        std::mt19937 random(11);
        for (const std::size_t size : kWidths) {
            if (size == 0) {
                // An empty row has no distribution to give, so width 0 is left to the other tests.
                continue;
            }
            for (const float spread : {0.5F, 20.0F, 200.0F}) {
                SCOPED_TRACE("size " + std::to_string(size) + ", spread " + std::to_string(spread));
                std::vector<float> vector = randomValues(size, spread, random);
                std::vector<float> scalar = vector;
                softmaxRow(vector, 0.125F);
                scalar::softmaxRow(scalar, 0.125F);
                EXPECT_EQ(bitsOf(vector), bitsOf(scalar));
            }
        }
    });
}

TEST(VectorKernels, GeluIsTheScalarOneToTheBit) {
    onEveryTarget([] {
        std::mt19937 random(13);
        for (const std::size_t size : kWidths) {
            SCOPED_TRACE("size " + std::to_string(size));
            std::vector<float> vector = randomValues(size, 12.0F, random);
            if (size > 9) {
                // Random values would hardly ever hit these: both zeros, which differ only in the
                // sign bit, and a value very close to zero. Widths up to 9 keep purely random
                // input.
                vector[3] = 0.0F;
                vector[4] = -0.0F;
                vector[5] = 1e-30F;
            }
            std::vector<float> scalar = vector;
            geluValues(vector);
            scalar::geluValues(scalar);
            EXPECT_EQ(bitsOf(vector), bitsOf(scalar));
        }
    });
}

}  // namespace
}  // namespace speech::whisper
