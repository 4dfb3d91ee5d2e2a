#include "speech/whisper/whisper_model.h"

#include <string>
#include <utility>

namespace speech::whisper {
namespace {

class WeightTaker {
  public:
    explicit WeightTaker(ModelFile& file) : file_(file) {}

    std::vector<float> values(const std::string& name) { return file_.take(name).values; }

    Linear linear(const std::string& prefix) {
        Variable weight = file_.take(prefix + "/weight");
        Linear layer;
        layer.outputs = weight.shape.front();
        layer.inputs = weight.elementCount() / layer.outputs;
        layer.weight = std::move(weight.values);
        layer.bias = values(prefix + "/bias");
        return layer;
    }

    LayerNormWeights norm(const std::string& prefix) {
        return {values(prefix + "/gamma"), values(prefix + "/beta")};
    }

  private:
    ModelFile& file_;
};

}  // namespace

std::shared_ptr<const WhisperModel> WhisperModel::load(const std::filesystem::path& modelBin) {
    ModelFile file = ModelFile::load(modelBin);
    return fromFile(file);
}

std::shared_ptr<const WhisperModel> WhisperModel::fromFile(ModelFile& file) {
    std::shared_ptr<WhisperModel> model(new WhisperModel());
    model->dimensions_ = modelDimensionsOf(file);
    const ModelDimensions& d = model->dimensions_;
    WeightTaker take(file);

    EncoderWeights& encoder = model->encoder_;
    encoder.conv1 = take.linear("encoder/conv1");
    encoder.conv2 = take.linear("encoder/conv2");
    encoder.positions = take.values("encoder/position_encodings/encodings");
    for (std::size_t i = 0; i < d.encoderLayers; ++i) {
        const std::string prefix = "encoder/layer_" + std::to_string(i);
        EncoderLayer layer;
        layer.attentionNorm = take.norm(prefix + "/self_attention/layer_norm");
        layer.queryKeyValue = take.linear(prefix + "/self_attention/linear_0");
        layer.attentionOutput = take.linear(prefix + "/self_attention/linear_1");
        layer.feedForwardNorm = take.norm(prefix + "/ffn/layer_norm");
        layer.feedForwardIn = take.linear(prefix + "/ffn/linear_0");
        layer.feedForwardOut = take.linear(prefix + "/ffn/linear_1");
        encoder.layers.push_back(std::move(layer));
    }
    encoder.finalNorm = take.norm("encoder/layer_norm");

    DecoderWeights& decoder = model->decoder_;
    decoder.embedding.outputs = d.vocabularySize;
    decoder.embedding.inputs = d.width;
    decoder.embedding.weight = take.values("decoder/embeddings/weight");
    storeHalfWhereExact(decoder.embedding);
    decoder.positions = take.values("decoder/position_encodings/encodings");
    for (std::size_t i = 0; i < d.decoderLayers; ++i) {
        const std::string prefix = "decoder/layer_" + std::to_string(i);
        DecoderLayer layer;
        layer.selfAttentionNorm = take.norm(prefix + "/self_attention/layer_norm");
        layer.selfQueryKeyValue = take.linear(prefix + "/self_attention/linear_0");
        layer.selfAttentionOutput = take.linear(prefix + "/self_attention/linear_1");
        layer.crossAttentionNorm = take.norm(prefix + "/attention/layer_norm");
        layer.crossQuery = take.linear(prefix + "/attention/linear_0");
        layer.crossKeyValue = take.linear(prefix + "/attention/linear_1");
        layer.crossAttentionOutput = take.linear(prefix + "/attention/linear_2");
        layer.feedForwardNorm = take.norm(prefix + "/ffn/layer_norm");
        layer.feedForwardIn = take.linear(prefix + "/ffn/linear_0");
        layer.feedForwardOut = take.linear(prefix + "/ffn/linear_1");
        // The audio's keys and values are products over many rows, on float32: that weight stays
        // in the form it is read in.
        for (Linear* linear :
             {&layer.selfQueryKeyValue, &layer.selfAttentionOutput, &layer.crossQuery,
              &layer.crossAttentionOutput, &layer.feedForwardIn, &layer.feedForwardOut}) {
            storeHalfWhereExact(*linear);
        }
        decoder.layers.push_back(std::move(layer));
    }
    decoder.finalNorm = take.norm("decoder/layer_norm");
    return model;
}

}  // namespace speech::whisper
