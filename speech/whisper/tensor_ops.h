#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "foundation/worker_pool.h"

// The layers of the Whisper network. Each spreads its work over the pool's threads in pieces cut by
// the sizes alone, so the same input gives the same bits whatever the number of threads.
namespace speech::whisper {

// A fully connected layer: y = x W^T + b, W row-major [outputs][inputs], held in float32 or, where
// every value is a float16 (as the published models store them), in half the memory as IEEE half
// bits: a decoding step reads every weight once for a row or a few, so its speed is the memory's.
struct Linear {
    std::size_t inputs = 0;
    std::size_t outputs = 0;
    std::vector<float> weight;              // empty when halfWeight holds it
    std::vector<std::uint16_t> halfWeight;  // empty when weight holds it
    std::vector<float> bias;                // empty: none
};

// The layer's weight moved to half bits when each value is exactly a float16.
void storeHalfWhereExact(Linear& layer);
// Row `row` of the layer's weight, in float32.
void copyWeightRow(const Linear& layer, std::size_t row, float* output);

struct LayerNormWeights {
    std::vector<float> gamma;
    std::vector<float> beta;
};

// The layer applied to `rows` rows of layer.inputs values each; returns rows x layer.outputs.
// Half weights, and a few rows, go through a product that computes each output row alone (its
// bits do not depend on the other rows); many rows of float32 weights through OpenBLAS.
std::vector<float> apply(foundation::WorkerPool& pool, const Linear& layer,
                         std::span<const float> input, std::size_t rows);

// Each row of `width` values normalised to zero mean and unit variance (epsilon 1e-5), then
// scaled by gamma and shifted by beta.
std::vector<float> layerNorm(foundation::WorkerPool& pool, const LayerNormWeights& weights,
                             std::span<const float> input, std::size_t width);

// GELU with the exact error function, in place.
void gelu(foundation::WorkerPool& pool, std::span<float> values);

// target += addend, element by element.
void addInPlace(std::span<float> target, std::span<const float> addend);

}  // namespace speech::whisper
