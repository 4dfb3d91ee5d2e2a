/*
 * Computes the network's basic steps on flat row-major arrays, spreading the larger ones over a
 * worker pool in pieces that write to separate parts of the result. A linear layer keeps its
 * weights either as halves or as float32, and an empty halfWeight means float32.
 * storeHalfWhereExact switches a layer over, and copyWeightRow and apply branch on that same test.
 */
#include "speech/whisper/tensor_ops.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "speech/whisper/float16.h"
#include "speech/whisper/matrix_products.h"
#include "speech/whisper/vector_kernels.h"

namespace speech::whisper {
namespace {

// Up to this many rows of float32 weights go through the row-by-row product.
constexpr std::size_t kFewRows = 4;

}  // namespace

void storeHalfWhereExact(Linear& layer) {
    // All or nothing: one weight that is not exactly a half leaves the layer as it was.
    if (auto halves = exactHalves(layer.weight)) {
        layer.halfWeight = std::move(*halves);
        layer.weight = {};
    }
}

// `output` must have room for layer.inputs values; halves are widened on the way.
void copyWeightRow(const Linear& layer, std::size_t row, float* output) {
    for (std::size_t i = 0; i < layer.inputs; ++i) {
        output[i] = layer.halfWeight.empty()
                        ? layer.weight[row * layer.inputs + i]
                        : floatFromHalf(layer.halfWeight[row * layer.inputs + i]);
    }
}

std::vector<float> apply(foundation::WorkerPool& pool, const Linear& layer,
                         std::span<const float> input, std::size_t rows) {
    assert(input.size() == rows * layer.inputs);
    std::vector<float> output(rows * layer.outputs);
    const std::size_t k = layer.inputs;
    // Halves take this path for any number of rows, because the other product reads the float32
    // weights, which are empty then.
    if (!layer.halfWeight.empty() || rows <= kFewRows) {
        // Pieces of the outputs only, each for all the rows.
        const std::size_t columns =
            std::min(std::max(kPieceWork / (k * std::max<std::size_t>(rows, 1)), kColumnStep),
                     layer.outputs);
        // Rounded up, with the last piece shorter: 1000 outputs in columns of 384 make pieces of
        // 384, 384 and 232.
        const std::size_t pieces = (layer.outputs + columns - 1) / columns;
        pool.run(pieces, [&](std::size_t piece) {
            const std::size_t first = piece * columns;
            const std::size_t count = std::min(columns, layer.outputs - first);
            if (layer.halfWeight.empty()) {
                dotRows(input.data(), rows, layer.weight.data(), k, k, output.data(), layer.outputs,
                        first, count);
            } else {
                dotRows(input.data(), rows, layer.halfWeight.data(), k, k, output.data(),
                        layer.outputs, first, count);
            }
        });
    } else {
        multiplyTransposed(pool, input.data(), k, layer.weight.data(), k, output.data(),
                           layer.outputs, rows, layer.outputs, k);
    }
    // A layer without a bias leaves it empty. Otherwise the same bias is added to each row once
    // the products are complete.
    if (!layer.bias.empty()) {
        for (std::size_t row = 0; row < rows; ++row) {
            addInPlace(std::span(output).subspan(row * layer.outputs, layer.outputs), layer.bias);
        }
    }
    return output;
}

// Normalises each row of `width` values by its own mean and variance, then applies the learned
// factor and offset. The input must be a whole number of rows.
std::vector<float> layerNorm(foundation::WorkerPool& pool, const LayerNormWeights& weights,
                             std::span<const float> input, std::size_t width) {
    constexpr double kEpsilon = 1e-5;
    constexpr std::size_t kRowsPerTask = 64;
    std::vector<float> output(input.size());
    const std::size_t rows = input.size() / width;
    // Rounded up, so 150 rows make tasks of 64, 64 and 22.
    pool.run((rows + kRowsPerTask - 1) / kRowsPerTask, [&](std::size_t task) {
        const std::size_t end = std::min(rows, (task + 1) * kRowsPerTask);
        for (std::size_t start = task * kRowsPerTask * width; start < end * width; start += width) {
            const std::span<const float> row = input.subspan(start, width);
            // Summed in double to keep rounding errors small over a long row.
            double sum = 0.0;
            for (const float value : row) {
                sum += value;
            }
            const double mean = sum / static_cast<double>(width);
            double squares = 0.0;
            for (const float value : row) {
                squares += (value - mean) * (value - mean);
            }
            // The epsilon inside the root keeps a constant row finite: its variance is 0, the
            // scale is about 316, and the zero differences leave just beta.
            const double scale = 1.0 / std::sqrt(squares / static_cast<double>(width) + kEpsilon);
            for (std::size_t i = 0; i < width; ++i) {
                output[start + i] = static_cast<float>((row[i] - mean) * scale) * weights.gamma[i] +
                                    weights.beta[i];
            }
        }
    });
    return output;
}

// Works in place on separate stretches; an empty span makes no tasks.
void gelu(foundation::WorkerPool& pool, std::span<float> values) {
    constexpr std::size_t kValuesPerTask = 16384;
    pool.run((values.size() + kValuesPerTask - 1) / kValuesPerTask, [&](std::size_t task) {
        const std::size_t start = task * kValuesPerTask;
        geluValues(values.subspan(start, std::min(kValuesPerTask, values.size() - start)));
    });
}

// The loop follows the target's length, so `addend` must have as many values.
void addInPlace(std::span<float> target, std::span<const float> addend) {
    assert(target.size() == addend.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
        target[i] += addend[i];
    }
}

}  // namespace speech::whisper
