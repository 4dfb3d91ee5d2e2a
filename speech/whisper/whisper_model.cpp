/*
 * Moves the weights of a model file into the encoder and decoder structures that the matrix
 * products read. The dimensions come first, since they give the number of layers to look for; then
 * each weight is taken by its path-like name, and its numeric form is chosen by how many rows its
 * product runs over. Taking empties the file as the model fills, so a file can be turned into a
 * model once.
 */
#include "speech/whisper/whisper_model.h"

#include <string>
#include <utility>

namespace speech::whisper {
namespace {

// Takes each weight out of the file in the form its product reads: a fully connected layer whose
// products are over many rows in float32, one of the decoder's few-row products in half bits
// where every value is a half (as the published models store them).
class WeightTaker {
  public:
    explicit WeightTaker(ModelFile& file) : file_(file) {}

    std::vector<float> values(const std::string& name) { return file_.take(name).floats(); }

    // The sizes have to be read before the weight is taken, because they come from the variable
    // still in the file.
    Linear wideLinear(const std::string& prefix) {
        Linear layer = shapeOf(prefix, true);
        layer.weight = file_.take(prefix + "/weight").floats();
        return layer;
    }

    // Weights stored as float16 are moved over bit for bit and leave layer.weight empty. Other
    // weights arrive as floats, and storeHalfWhereExact settles which form the layer keeps.
    Linear halfLinear(const std::string& prefix, bool biased = true) {
        Linear layer = shapeOf(prefix, biased);
        Variable weight = file_.take(prefix + "/weight");
        if (weight.storedAs == DataType::float16) {
            layer.halfWeight = std::move(weight.halves);
        } else {
            layer.weight = std::move(weight.values);
            storeHalfWhereExact(layer);
        }
        return layer;
    }

    LayerNormWeights norm(const std::string& prefix) {
        return {values(prefix + "/gamma"), values(prefix + "/beta")};
    }

  private:
    // The layer's sizes and bias, its weight not yet taken.
    Linear shapeOf(const std::string& prefix, bool biased) {
        // Refers to the variable inside the file, so both sizes are worked out before the bias is
        // taken from that same file.
        const Variable& weight = file_.variable(prefix + "/weight");
        Linear layer;
        layer.outputs = weight.shape.front();
        // Folds all dimensions after the first into the inputs: a convolution weight of shape
        // [512, 80, 3] becomes 512 outputs of 240 inputs, while a plain [512, 2048] matrix keeps
        // its 2048.
        layer.inputs = weight.elementCount() / layer.outputs;
        if (biased) {
            layer.bias = values(prefix + "/bias");
        }
        return layer;
    }

    // Borrowed: the file must outlive the taker.
    ModelFile& file_;
};

}  // namespace

std::shared_ptr<const WhisperModel> WhisperModel::load(const std::filesystem::path& modelBin) {
    ModelFile file = ModelFile::load(modelBin);
    return fromFile(file);
}

std::shared_ptr<const WhisperModel> WhisperModel::fromFile(ModelFile& file) {
    // The constructor is private, which rules out make_shared. The model is filled through this
    // non-const pointer and becomes const on return.
    std::shared_ptr<WhisperModel> model(new WhisperModel());
    model->dimensions_ = modelDimensionsOf(file);
    const ModelDimensions& d = model->dimensions_;
    WeightTaker take(file);

    EncoderWeights& encoder = model->encoder_;
    encoder.conv1 = take.wideLinear("encoder/conv1");
    encoder.conv2 = take.wideLinear("encoder/conv2");
    encoder.positions = take.values("encoder/position_encodings/encodings");
    for (std::size_t i = 0; i < d.encoderLayers; ++i) {
        const std::string prefix = "encoder/layer_" + std::to_string(i);
        EncoderLayer layer;
        layer.attentionNorm = take.norm(prefix + "/self_attention/layer_norm");
        layer.queryKeyValue = take.wideLinear(prefix + "/self_attention/linear_0");
        layer.attentionOutput = take.wideLinear(prefix + "/self_attention/linear_1");
        layer.feedForwardNorm = take.norm(prefix + "/ffn/layer_norm");
        layer.feedForwardIn = take.wideLinear(prefix + "/ffn/linear_0");
        layer.feedForwardOut = take.wideLinear(prefix + "/ffn/linear_1");
        encoder.layers.push_back(std::move(layer));
    }
    encoder.finalNorm = take.norm("encoder/layer_norm");

    DecoderWeights& decoder = model->decoder_;
    // The output projection is the token embedding, with no bias.
    decoder.embedding = take.halfLinear("decoder/embeddings", false);
    decoder.positions = take.values("decoder/position_encodings/encodings");
    for (std::size_t i = 0; i < d.decoderLayers; ++i) {
        const std::string prefix = "decoder/layer_" + std::to_string(i);
        DecoderLayer layer;
        layer.selfAttentionNorm = take.norm(prefix + "/self_attention/layer_norm");
        layer.selfQueryKeyValue = take.halfLinear(prefix + "/self_attention/linear_0");
        layer.selfAttentionOutput = take.halfLinear(prefix + "/self_attention/linear_1");
        layer.crossAttentionNorm = take.norm(prefix + "/attention/layer_norm");
        // The query has a projection of its own, unlike in self-attention, because it is computed
        // from the text while keys and values come from the audio.
        layer.crossQuery = take.halfLinear(prefix + "/attention/linear_0");
        // The audio's keys and values are products over many rows.
        layer.crossKeyValue = take.wideLinear(prefix + "/attention/linear_1");
        layer.crossAttentionOutput = take.halfLinear(prefix + "/attention/linear_2");
        layer.feedForwardNorm = take.norm(prefix + "/ffn/layer_norm");
        layer.feedForwardIn = take.halfLinear(prefix + "/ffn/linear_0");
        layer.feedForwardOut = take.halfLinear(prefix + "/ffn/linear_1");
        decoder.layers.push_back(std::move(layer));
    }
    decoder.finalNorm = take.norm("decoder/layer_norm");
    return model;
}

}  // namespace speech::whisper
