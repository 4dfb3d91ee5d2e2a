/*
 * Runs the text decoder over new tokens, given the audio of one window. The constructor turns the
 * audio features into keys and values per layer and head, which stay fixed from then on. advance()
 * takes tokens through self-attention, attention to the audio and feed-forward in each layer, and
 * appends their keys and values to the session's caches. length_ counts the tokens already cached:
 * it gives new tokens their positions and limits what each row may attend to, so it moves on only
 * after the last layer.
 */
#include "speech/whisper/decoder.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "speech/whisper/matrix_products.h"
#include "speech/whisper/vector_kernels.h"

namespace speech::whisper {

// The audio's keys and values of every decoder layer, per head, so that a query's scores and its
// weighted values are each one product of contiguous rows: keys [head][positions][headWidth],
// values transposed [head][headWidth][positions].
struct DecoderSession::AudioKeysValues {
    std::size_t positions = 0;
    // One entry per decoder layer, in the model's order, as in values.
    std::vector<std::vector<float>> keys;
    std::vector<std::vector<float>> values;
};

namespace {

// One head of one query row attending to the session's cached keys 0 .. count - 1.
void attendCached(const float* query, const std::vector<float>& keys,
                  const std::vector<float>& values, std::size_t count, std::size_t width,
                  std::size_t heads, std::size_t h, float* output) {
    // The caches keep whole rows of the model's width, so a head is a slice of each row and
    // consecutive keys lie `width` apart. With width 512 and 8 heads, head 3 reads floats 192 to
    // 255 of each row.
    const std::size_t headWidth = width / heads;
    // Keeps the spread of the scores from growing with the head's width, which would push the
    // softmax towards a single key; a width of 64 gives 0.125.
    const float scale = 1.0F / std::sqrt(static_cast<float>(headWidth));
    const std::size_t offset = h * headWidth;
    std::vector<float> scores(count);
    dotRows(query + offset, 1, keys.data() + offset, width, headWidth, scores.data(), count, 0,
            count);
    softmaxRow(scores, scale);
    std::vector<float> sum(headWidth, 0.0F);
    for (std::size_t j = 0; j < count; ++j) {
        const float* value = values.data() + j * width + offset;
        for (std::size_t i = 0; i < headWidth; ++i) {
            sum[i] += scores[j] * value[i];
        }
    }
    // Each head writes just its own slice of the output row, so the heads of a row can run at the
    // same time.
    std::copy(sum.begin(), sum.end(), output + offset);
}

// One head of one query row attending to the audio.
void attendAudio(const float* query, const std::vector<float>& keys,
                 const std::vector<float>& valuesTransposed, std::size_t positions,
                 std::size_t width, std::size_t heads, std::size_t h, float* output) {
    const std::size_t headWidth = width / heads;
    const float scale = 1.0F / std::sqrt(static_cast<float>(headWidth));
    const std::size_t offset = h * headWidth;
    std::vector<float> scores(positions);
    // Here a head's keys are contiguous: head h starts after h * headWidth * positions floats, and
    // its rows are headWidth apart.
    dotRows(query + offset, 1, keys.data() + offset * positions, headWidth, headWidth,
            scores.data(), positions, 0, positions);
    softmaxRow(scores, scale);
    // With the values transposed, each output channel is the dot product of the weights with one
    // contiguous row of `positions` floats.
    dotRows(scores.data(), 1, valuesTransposed.data() + offset * positions, positions, positions,
            output + offset, headWidth, 0, headWidth);
}

}  // namespace

DecoderSession::DecoderSession(std::shared_ptr<const WhisperModel> model,
                               const std::shared_ptr<const AudioFeatures>& audio,
                               foundation::WorkerPool& pool)
    : model_(std::move(model)), pool_(&pool) {
    const ModelDimensions& d = model_->dimensions();
    // Checked before any product, since the loops below read positions * width floats by raw
    // pointer.
    if (audio->width != d.width || audio->positions == 0 || audio->positions > d.audioContext ||
        audio->values.size() != audio->positions * audio->width) {
        throw std::invalid_argument("audio features of " + std::to_string(audio->positions) +
                                    " x " + std::to_string(audio->width) +
                                    " do not fit a decoder of width " + std::to_string(d.width));
    }
    auto keysValues = std::make_shared<AudioKeysValues>();
    keysValues->positions = audio->positions;
    const std::size_t positions = audio->positions;
    const std::size_t width = d.width;
    const std::size_t headWidth = width / d.decoderHeads;
    const float* features = audio->values.data();
    for (const DecoderLayer& layer : model_->decoder().layers) {
        // Rows 0 .. width - 1 of the fused weight make the keys, the rest the values; each goes
        // straight into its layout as one product per head, or one for all the values.
        const Linear& fused = layer.crossKeyValue;
        std::vector<float> keys(positions * width);
        for (std::size_t h = 0; h < d.decoderHeads; ++h) {
            float* headKeys = keys.data() + h * positions * headWidth;
            // Takes the headWidth weight rows of head h against all positions, which yields that
            // head's [positions][headWidth] block directly.
            multiplyTransposed(pool, features, width, fused.weight.data() + h * headWidth * width,
                               width, headKeys, headWidth, positions, headWidth, width);
            // The bias has one entry per key channel, so the head's slice of it is added to each
            // position's row.
            for (std::size_t t = 0; t < positions; ++t) {
                addInPlace(std::span(headKeys + t * headWidth, headWidth),
                           std::span(fused.bias).subspan(h * headWidth, headWidth));
            }
        }
        std::vector<float> values(width * positions);
        // The weight is the left operand here, so the product comes out as [width][positions],
        // already transposed; each run of headWidth rows is one head's values.
        multiplyTransposed(pool, fused.weight.data() + width * width, width, features, width,
                           values.data(), positions, width, positions, width);
        // In the transposed layout a channel is a row, so one bias entry goes to the whole row.
        // The values' biases follow the `width` entries of the keys.
        for (std::size_t c = 0; c < width; ++c) {
            const float bias = fused.bias[width + c];
            for (float& value : std::span(values).subspan(c * positions, positions)) {
                value += bias;
            }
        }
        keysValues->keys.push_back(std::move(keys));
        keysValues->values.push_back(std::move(values));
    }
    audio_ = std::move(keysValues);
    // One empty cache per layer, which advance() indexes by layer and appends to.
    keys_.resize(d.decoderLayers);
    values_.resize(d.decoderLayers);
}

std::vector<float> DecoderSession::advance(std::span<const int> tokens) {
    foundation::WorkerPool& pool = *pool_;
    const ModelDimensions& d = model_->dimensions();
    const DecoderWeights& weights = model_->decoder();
    const std::size_t width = d.width;
    // All the checks come before the first change, so a rejected call leaves the session as it
    // was.
    if (tokens.empty()) {
        throw std::invalid_argument("no tokens to feed the decoder");
    }
    // With a context of 448 and 446 tokens held, two more fit and three throw.
    if (length_ + tokens.size() > d.textContext) {
        throw std::length_error("the decoder holds at most " + std::to_string(d.textContext) +
                                " tokens");
    }
    for (const int token : tokens) {
        if (token < 0 || static_cast<std::size_t>(token) >= d.vocabularySize) {
            throw std::invalid_argument("the token " + std::to_string(token) +
                                        " is not in the vocabulary");
        }
    }
    const std::size_t rows = tokens.size();

    // Token embedding plus learned position.
    std::vector<float> x(rows * width);
    for (std::size_t r = 0; r < rows; ++r) {
        copyWeightRow(weights.embedding, static_cast<std::size_t>(tokens[r]), x.data() + r * width);
        addInPlace(std::span(x).subspan(r * width, width),
                   std::span(weights.positions).subspan((length_ + r) * width, width));
    }

    const std::size_t heads = d.decoderHeads;
    std::vector<float> attended(rows * width);
    for (std::size_t l = 0; l < weights.layers.size(); ++l) {
        const DecoderLayer& layer = weights.layers[l];

        const std::vector<float> qkv =
            apply(pool, layer.selfQueryKeyValue, layerNorm(pool, layer.selfAttentionNorm, x, width),
                  rows);
        for (std::size_t r = 0; r < rows; ++r) {
            const float* row = qkv.data() + r * 3 * width;
            // A row of qkv holds query, key and value side by side, `width` floats each. The keys
            // and values of all new rows are appended before any task starts, so the vectors do
            // not move while the tasks read them.
            keys_[l].insert(keys_[l].end(), row + width, row + 2 * width);
            values_[l].insert(values_[l].end(), row + 2 * width, row + 3 * width);
        }
        // One task per row and head: with 8 heads, task 19 is row 2, head 3.
        pool.run(rows * heads, [&](std::size_t task) {
            const std::size_t r = task / heads;
            // The count ends at the row's own key, which hides the later tokens of the same call.
            // With 4 tokens cached, row 2 sees keys 0 to 6, though more may already be appended.
            // Feeding tokens together or one by one therefore gives each the same context.
            attendCached(qkv.data() + r * 3 * width, keys_[l], values_[l], length_ + r + 1, width,
                         heads, task % heads, attended.data() + r * width);
        });
        addInPlace(x, apply(pool, layer.selfAttentionOutput, attended, rows));

        const std::vector<float> queries = apply(
            pool, layer.crossQuery, layerNorm(pool, layer.crossAttentionNorm, x, width), rows);
        // Overwrites `attended` from the self-attention, which has been added to x by now. No
        // count is needed: each token may attend to the whole audio.
        pool.run(rows * heads, [&](std::size_t task) {
            const std::size_t r = task / heads;
            attendAudio(queries.data() + r * width, audio_->keys[l], audio_->values[l],
                        audio_->positions, width, heads, task % heads, attended.data() + r * width);
        });
        addInPlace(x, apply(pool, layer.crossAttentionOutput, attended, rows));

        std::vector<float> hidden = apply(pool, layer.feedForwardIn,
                                          layerNorm(pool, layer.feedForwardNorm, x, width), rows);
        gelu(pool, hidden);
        addInPlace(x, apply(pool, layer.feedForwardOut, hidden, rows));
    }
    // Moved on after the last layer, as each layer uses the old length to count its keys.
    length_ += rows;

    // Only the last row goes through the output projection: it is the decoder's largest product.
    const std::span<const float> last = std::span(x).subspan((rows - 1) * width, width);
    // The token embedding serves as the output projection too, giving one unnormalised score per
    // vocabulary entry for the token after the last one fed.
    return apply(pool, weights.embedding, layerNorm(pool, weights.finalNorm, last, width), 1);
}

std::unique_ptr<TokenScorer> DecoderSession::clone() const {
    // The copy gets its own token caches and length, so the two can go on with different tokens;
    // the model, the audio's keys and values and the pool are shared through pointers.
    return std::make_unique<DecoderSession>(*this);
}

}  // namespace speech::whisper
