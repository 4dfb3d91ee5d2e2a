#pragma once

#include <cstddef>

#include "speech/whisper/model_file.h"

namespace speech::whisper {

// The sizes of a Whisper encoder-decoder, as its tensors' shapes give them.
struct ModelDimensions {
    std::size_t melBands = 0;
    std::size_t audioContext = 0;  // encoder positions: half the mel frames of a window
    std::size_t width = 0;         // of the encoder and the decoder alike
    std::size_t encoderLayers = 0;
    std::size_t encoderHeads = 0;
    std::size_t textContext = 0;  // decoder positions: the most tokens a window can hold
    std::size_t decoderLayers = 0;
    std::size_t decoderHeads = 0;
    std::size_t vocabularySize = 0;
};

// The model's dimensions, after checking that every variable the network reads is there, of
// floating type and of the shape the dimensions imply, that no other variable is, and that its
// flags are the ones the network computes. Throws ModelError naming the file otherwise.
ModelDimensions modelDimensionsOf(const ModelFile& model);

}  // namespace speech::whisper
