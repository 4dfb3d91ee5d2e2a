#include "speech/whisper/decoder.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace speech::whisper {

// The audio's keys and values of every decoder layer, per head, so that a query's scores and its
// weighted values are each one product of contiguous rows: keys [head][positions][headWidth],
// values transposed [head][headWidth][positions].
struct DecoderSession::AudioKeysValues {
    std::size_t positions = 0;
    std::vector<std::vector<float>> keys;
    std::vector<std::vector<float>> values;
};

namespace {

// Where a row of a pass comes from.
struct RowSource {
    std::size_t session = 0;
    std::size_t position = 0;
};

// One head of one query row attending to the session's cached keys 0 .. count - 1.
void attendCached(const float* query, const std::vector<float>& keys,
                  const std::vector<float>& values, std::size_t count, std::size_t width,
                  std::size_t heads, std::size_t h, float* output) {
    const std::size_t headWidth = width / heads;
    const float scale = 1.0F / std::sqrt(static_cast<float>(headWidth));
    const std::size_t offset = h * headWidth;
    std::vector<float> scores(count);
    multiplyRows(query + offset, 1, keys.data() + offset, width, headWidth, scores.data(), count,
                 count);
    softmax(scores, scale);
    std::vector<float> sum(headWidth, 0.0F);
    for (std::size_t j = 0; j < count; ++j) {
        const float* value = values.data() + j * width + offset;
        for (std::size_t i = 0; i < headWidth; ++i) {
            sum[i] += scores[j] * value[i];
        }
    }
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
    multiplyRows(query + offset, 1, keys.data() + offset * positions, headWidth, headWidth,
                 scores.data(), positions, positions);
    softmax(scores, scale);
    multiplyRows(scores.data(), 1, valuesTransposed.data() + offset * positions, positions,
                 positions, output + offset, headWidth, headWidth);
}

}  // namespace

DecoderSession::DecoderSession(std::shared_ptr<const WhisperModel> model,
                               const std::shared_ptr<const AudioFeatures>& audio)
    : model_(std::move(model)) {
    const ModelDimensions& d = model_->dimensions();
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
        const Linear fused = widened(layer.crossKeyValue);
        std::vector<float> keys(positions * width);
        for (std::size_t h = 0; h < d.decoderHeads; ++h) {
            float* headKeys = keys.data() + h * positions * headWidth;
            multiplyTransposed(features, width, fused.weight.data() + h * headWidth * width, width,
                               headKeys, headWidth, positions, headWidth, width);
            for (std::size_t t = 0; t < positions; ++t) {
                addInPlace(std::span(headKeys + t * headWidth, headWidth),
                           std::span(fused.bias).subspan(h * headWidth, headWidth));
            }
        }
        std::vector<float> values(width * positions);
        multiplyTransposed(fused.weight.data() + width * width, width, features, width,
                           values.data(), positions, width, positions, width);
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
    keys_.resize(d.decoderLayers);
    values_.resize(d.decoderLayers);
}

std::vector<float> DecoderSession::advance(std::span<const int> tokens) {
    DecoderSession* self = this;
    const std::span<const int> only[] = {tokens};
    return std::move(run(std::span(&self, 1), only).front());
}

std::unique_ptr<TokenScorer> DecoderSession::clone() const {
    return std::make_unique<DecoderSession>(*this);
}

std::vector<std::vector<float>> DecoderSession::advanceTogether(
    std::span<DecoderSession* const> sessions, std::span<const int> nextTokens) {
    if (sessions.size() != nextTokens.size()) {
        throw std::invalid_argument("one token for each session is needed");
    }
    std::vector<std::span<const int>> tokens;
    tokens.reserve(nextTokens.size());
    for (const int& token : nextTokens) {
        tokens.emplace_back(&token, 1);
    }
    return run(sessions, tokens);
}

std::vector<std::vector<float>> DecoderSession::run(std::span<DecoderSession* const> sessions,
                                                    std::span<const std::span<const int>> tokens) {
    if (sessions.empty()) {
        return {};
    }
    const WhisperModel& model = *sessions.front()->model_;
    const ModelDimensions& d = model.dimensions();
    const DecoderWeights& weights = model.decoder();
    const std::size_t width = d.width;

    std::vector<RowSource> rows;
    for (std::size_t s = 0; s < sessions.size(); ++s) {
        const DecoderSession& session = *sessions[s];
        if (session.model_.get() != &model) {
            throw std::invalid_argument("sessions of different models cannot run together");
        }
        if (std::find(sessions.begin(), sessions.begin() + static_cast<std::ptrdiff_t>(s),
                      sessions[s]) != sessions.begin() + static_cast<std::ptrdiff_t>(s)) {
            throw std::invalid_argument("a session can take only one row of a pass");
        }
        if (tokens[s].empty()) {
            throw std::invalid_argument("no tokens to feed the decoder");
        }
        if (session.length_ + tokens[s].size() > d.textContext) {
            throw std::length_error("the decoder holds at most " + std::to_string(d.textContext) +
                                    " tokens");
        }
        for (std::size_t n = 0; n < tokens[s].size(); ++n) {
            const int token = tokens[s][n];
            if (token < 0 || static_cast<std::size_t>(token) >= d.vocabularySize) {
                throw std::invalid_argument("the token " + std::to_string(token) +
                                            " is not in the vocabulary");
            }
            rows.push_back({s, session.length_ + n});
        }
    }

    // Token embedding plus learned position.
    std::vector<float> x(rows.size() * width);
    {
        std::size_t r = 0;
        for (std::size_t s = 0; s < sessions.size(); ++s) {
            for (const int token : tokens[s]) {
                copyWeightRow(weights.embedding, static_cast<std::size_t>(token),
                              x.data() + r * width);
                addInPlace(std::span(x).subspan(r * width, width),
                           std::span(weights.positions).subspan(rows[r].position * width, width));
                ++r;
            }
        }
    }

    const std::size_t heads = d.decoderHeads;
    std::vector<float> attended(rows.size() * width);
    for (std::size_t l = 0; l < weights.layers.size(); ++l) {
        const DecoderLayer& layer = weights.layers[l];

        const std::vector<float> qkv = apply(
            layer.selfQueryKeyValue, layerNorm(layer.selfAttentionNorm, x, width), rows.size());
        for (std::size_t r = 0; r < rows.size(); ++r) {
            DecoderSession& session = *sessions[rows[r].session];
            const float* row = qkv.data() + r * 3 * width;
            session.keys_[l].insert(session.keys_[l].end(), row + width, row + 2 * width);
            session.values_[l].insert(session.values_[l].end(), row + 2 * width, row + 3 * width);
        }
        forEachIndex(rows.size() * heads, [&](std::size_t task) {
            const std::size_t r = task / heads;
            const DecoderSession& session = *sessions[rows[r].session];
            attendCached(qkv.data() + r * 3 * width, session.keys_[l], session.values_[l],
                         rows[r].position + 1, width, heads, task % heads,
                         attended.data() + r * width);
        });
        addInPlace(x, apply(layer.selfAttentionOutput, attended, rows.size()));

        const std::vector<float> queries =
            apply(layer.crossQuery, layerNorm(layer.crossAttentionNorm, x, width), rows.size());
        forEachIndex(rows.size() * heads, [&](std::size_t task) {
            const std::size_t r = task / heads;
            const AudioKeysValues& audio = *sessions[rows[r].session]->audio_;
            attendAudio(queries.data() + r * width, audio.keys[l], audio.values[l], audio.positions,
                        width, heads, task % heads, attended.data() + r * width);
        });
        addInPlace(x, apply(layer.crossAttentionOutput, attended, rows.size()));

        std::vector<float> hidden =
            apply(layer.feedForwardIn, layerNorm(layer.feedForwardNorm, x, width), rows.size());
        gelu(hidden);
        addInPlace(x, apply(layer.feedForwardOut, hidden, rows.size()));
    }

    // Only each session's last row goes through the output projection: it is the decoder's
    // largest product.
    std::vector<float> last(sessions.size() * width);
    {
        std::size_t end = 0;
        for (std::size_t s = 0; s < sessions.size(); ++s) {
            end += tokens[s].size();
            std::copy_n(x.begin() + static_cast<std::ptrdiff_t>((end - 1) * width), width,
                        last.begin() + static_cast<std::ptrdiff_t>(s * width));
            sessions[s]->length_ += tokens[s].size();
        }
    }
    const std::vector<float> logits =
        apply(weights.embedding, layerNorm(weights.finalNorm, last, width), sessions.size());
    std::vector<std::vector<float>> result;
    result.reserve(sessions.size());
    for (std::size_t s = 0; s < sessions.size(); ++s) {
        const auto begin = logits.begin() + static_cast<std::ptrdiff_t>(s * d.vocabularySize);
        result.emplace_back(begin, begin + static_cast<std::ptrdiff_t>(d.vocabularySize));
    }
    return result;
}

}  // namespace speech::whisper
