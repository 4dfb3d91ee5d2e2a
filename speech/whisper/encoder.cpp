#include "speech/whisper/encoder.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <stdexcept>
#include <string>

#include "speech/whisper/matrix_products.h"
#include "speech/whisper/vector_kernels.h"

namespace speech::whisper {
namespace {

// A convolution of width 3 with padding 1 as one matrix product: row t of the unrolled input
// holds, for every channel c, the 3 inputs under the kernel at output t (zero past the ends).
// `at(c, s)` reads channel c at input step s.
template <typename Read>
std::vector<float> unrollTaps(std::size_t channels, std::size_t steps, std::size_t outputs,
                              std::size_t stride, Read at) {
    std::vector<float> unrolled(outputs * channels * 3);
    for (std::size_t t = 0; t < outputs; ++t) {
        float* row = unrolled.data() + t * channels * 3;
        for (std::size_t c = 0; c < channels; ++c) {
            for (std::size_t k = 0; k < 3; ++k) {
                const std::size_t padded = t * stride + k;  // input step + 1
                row[c * 3 + k] = padded == 0 || padded > steps ? 0.0F : at(c, padded - 1);
            }
        }
    }
    return unrolled;
}

// Every position attending to every other: qkv holds rows x (queries, keys, values), the result
// rows x width. A task takes one head over a block of query rows: their scores are one product,
// their weighted values another.
std::vector<float> attendAll(foundation::WorkerPool& pool, const std::vector<float>& qkv,
                             std::size_t rows, std::size_t width, std::size_t heads) {
    constexpr std::size_t kBlockRows = 256;
    const std::size_t headWidth = width / heads;
    const float scale = 1.0F / std::sqrt(static_cast<float>(headWidth));
    const std::size_t blocks = (rows + kBlockRows - 1) / kBlockRows;
    std::vector<float> output(rows * width);
    pool.run(heads * blocks, [&](std::size_t task) {
        const std::size_t h = task / blocks;
        const std::size_t first = task % blocks * kBlockRows;
        const std::size_t count = std::min(kBlockRows, rows - first);
        const float* queries = qkv.data() + h * headWidth;
        std::vector<float> scores(count * rows);
        multiplyTransposed(pool, queries + first * 3 * width, 3 * width, queries + width, 3 * width,
                           scores.data(), rows, count, rows, headWidth);
        for (std::size_t row = 0; row < count; ++row) {
            softmaxRow(std::span(scores).subspan(row * rows, rows), scale);
        }
        multiply(pool, scores.data(), rows, queries + 2 * width, 3 * width,
                 output.data() + first * width + h * headWidth, width, count, headWidth, rows);
    });
    return output;
}

// Pre-norm self-attention and feed-forward, in place over rows x width.
void encoderLayer(foundation::WorkerPool& pool, const EncoderLayer& layer, std::size_t heads,
                  std::vector<float>& x, std::size_t rows, std::size_t width) {
    const std::vector<float> normed = layerNorm(pool, layer.attentionNorm, x, width);
    const std::vector<float> qkv = apply(pool, layer.queryKeyValue, normed, rows);
    const std::vector<float> attended = attendAll(pool, qkv, rows, width, heads);
    addInPlace(x, apply(pool, layer.attentionOutput, attended, rows));

    std::vector<float> hidden =
        apply(pool, layer.feedForwardIn, layerNorm(pool, layer.feedForwardNorm, x, width), rows);
    gelu(pool, hidden);
    addInPlace(x, apply(pool, layer.feedForwardOut, hidden, rows));
}

}  // namespace

AudioFeatures encode(const WhisperModel& model, const LogMelSpectrogram& window,
                     foundation::WorkerPool& pool) {
    const ModelDimensions& d = model.dimensions();
    const EncoderWeights& weights = model.encoder();
    const auto frames = static_cast<std::size_t>(window.frames);
    if (frames != 2 * d.audioContext || window.values.size() != d.melBands * frames) {
        throw std::invalid_argument("the encoder reads " + std::to_string(d.melBands) +
                                    " mel bands of " + std::to_string(2 * d.audioContext) +
                                    " frames, not " + std::to_string(window.values.size()) +
                                    " values in " + std::to_string(frames) + " frames");
    }

    std::vector<float> first = apply(
        pool, weights.conv1,
        unrollTaps(d.melBands, frames, frames, 1,
                   [&](std::size_t c, std::size_t s) { return window.values[c * frames + s]; }),
        frames);
    gelu(pool, first);
    std::vector<float> x =
        apply(pool, weights.conv2,
              unrollTaps(d.width, frames, d.audioContext, 2,
                         [&](std::size_t c, std::size_t s) { return first[s * d.width + c]; }),
              d.audioContext);
    first = {};
    gelu(pool, x);
    addInPlace(x, weights.positions);

    for (const EncoderLayer& layer : weights.layers) {
        encoderLayer(pool, layer, d.encoderHeads, x, d.audioContext, d.width);
    }
    return {d.audioContext, d.width, layerNorm(pool, weights.finalNorm, x, d.width)};
}

}  // namespace speech::whisper
