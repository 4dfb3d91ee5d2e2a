#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// The dense arithmetic of the Whisper network, on OpenBLAS. Work is cut into pieces by the sizes
// alone and each piece runs single-threaded, so the same input gives the same bits whatever the
// number of threads (OpenBLAS's own threading cuts by the thread count, and its edge kernels sum
// in another order).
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
// A copy of the layer with its weight in float32, for products over many rows.
Linear widened(const Linear& layer);
// Row `row` of the layer's weight, in float32.
void copyWeightRow(const Linear& layer, std::size_t row, float* output);

struct LayerNormWeights {
    std::vector<float> gamma;
    std::vector<float> beta;
};

// How many threads each caller of the network's products uses, itself included (at least 1; the
// process's core budget until set). Every calling thread has workers of its own.
void setComputeThreads(unsigned threads);

// Runs task(0) .. task(count - 1) on the calling thread's compute threads and returns when all
// have run. Called from inside a task, it runs them in the calling thread. Tasks must not throw.
void forEachIndex(std::size_t count, const std::function<void(std::size_t)>& task);

// c[m][n] = a[m][k] b[n][k]^T, each matrix row-major with the given row strides.
void multiplyTransposed(const float* a, std::size_t lda, const float* b, std::size_t ldb, float* c,
                        std::size_t ldc, std::size_t m, std::size_t n, std::size_t k);
// c[m][n] = a[m][k] b[k][n].
void multiply(const float* a, std::size_t lda, const float* b, std::size_t ldb, float* c,
              std::size_t ldc, std::size_t m, std::size_t n, std::size_t k);

// y[r][j] = x[r] . w[j] for r < rows, j < outputs, in the calling thread: x rows of k values
// (contiguous), w rows of k values ldw apart. Each dot product is summed in an order fixed by k.
void multiplyRows(const float* x, std::size_t rows, const float* w, std::size_t ldw, std::size_t k,
                  float* y, std::size_t ldy, std::size_t outputs);

// The layer applied to `rows` rows of layer.inputs values each; returns rows x layer.outputs.
// Half weights, and a few rows, go through a product that computes each output row alone (its
// bits do not depend on the other rows); many rows of float32 weights through OpenBLAS.
std::vector<float> apply(const Linear& layer, std::span<const float> input, std::size_t rows);

// Each row of `width` values normalised to zero mean and unit variance (epsilon 1e-5), then
// scaled by gamma and shifted by beta.
std::vector<float> layerNorm(const LayerNormWeights& weights, std::span<const float> input,
                             std::size_t width);

// GELU with the exact error function, in place.
void gelu(std::span<float> values);

// A row of scores turned into the probabilities of scale x score, in place (scale > 0).
void softmax(std::span<float> row, float scale = 1.0F);

// target += addend, element by element.
void addInPlace(std::span<float> target, std::span<const float> addend);

}  // namespace speech::whisper
