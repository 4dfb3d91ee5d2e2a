#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "speech/whisper/model_dimensions.h"
#include "speech/whisper/model_file.h"
#include "speech/whisper/tensor_ops.h"

namespace speech::whisper {

// A pre-norm self-attention block's weights; the decoder's add cross-attention over the audio.
struct EncoderLayer {
    LayerNormWeights attentionNorm;
    Linear queryKeyValue;  // fused: outputs 3 x width, queries first, then keys, then values
    Linear attentionOutput;
    LayerNormWeights feedForwardNorm;
    Linear feedForwardIn;
    Linear feedForwardOut;
};

struct DecoderLayer {
    LayerNormWeights selfAttentionNorm;
    Linear selfQueryKeyValue;
    Linear selfAttentionOutput;
    LayerNormWeights crossAttentionNorm;
    Linear crossQuery;
    Linear crossKeyValue;  // over the audio features: keys first, then values
    Linear crossAttentionOutput;
    LayerNormWeights feedForwardNorm;
    Linear feedForwardIn;
    Linear feedForwardOut;
};

struct EncoderWeights {
    // The convolutions as products over their unrolled inputs: row o of the weight holds input
    // channel c's 3 taps at c * 3 .. c * 3 + 2.
    Linear conv1;                  // stride 1
    Linear conv2;                  // stride 2
    std::vector<float> positions;  // [audioContext][width]
    std::vector<EncoderLayer> layers;
    LayerNormWeights finalNorm;
};

// The decoder's products run a row or a few at a time: their weights are held in half bits where
// the model stores them so.
struct DecoderWeights {
    Linear embedding;  // vocabularySize outputs of width inputs, no bias: the output projection
    std::vector<float> positions;  // [textContext][width]
    std::vector<DecoderLayer> layers;
    LayerNormWeights finalNorm;
};

// Every weight of a Whisper encoder-decoder in float32, immutable once loaded, shared by every
// decoding that uses it.
class WhisperModel {
  public:
    // Throws ModelError naming the file when it is not a complete model of the known layout.
    static std::shared_ptr<const WhisperModel> load(const std::filesystem::path& modelBin);
    // Takes the weights out of the file, which is left without them.
    static std::shared_ptr<const WhisperModel> fromFile(ModelFile& file);

    const ModelDimensions& dimensions() const { return dimensions_; }
    const EncoderWeights& encoder() const { return encoder_; }
    const DecoderWeights& decoder() const { return decoder_; }

  private:
    WhisperModel() = default;

    ModelDimensions dimensions_;
    EncoderWeights encoder_;
    DecoderWeights decoder_;
};

}  // namespace speech::whisper
