#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "speech/whisper/model_dimensions.h"

namespace speech::whisper {

// A cross-attention head whose weights follow the words in time.
struct AlignmentHead {
    std::size_t layer = 0;  // decoder layer
    std::size_t head = 0;
    bool operator==(const AlignmentHead&) const = default;
};

// The model folder's config.json: what decoding needs beyond the weights. A member the file
// leaves out is empty.
struct ModelConfig {
    std::vector<AlignmentHead> alignmentHeads;
    std::vector<int> suppressIds;       // never decoded
    std::vector<int> suppressIdsBegin;  // not decoded as a window's first token
    std::vector<int> languageIds;       // the language tokens, where the file lists them
};

// Throws ModelError naming the file when it cannot be read, is not JSON or a member has the
// wrong form.
ModelConfig readModelConfig(const std::filesystem::path& file);

// A published model's generation_config.json: the same rules under its own names, with the ids
// of the tokens that steer decoding as the publisher gives them, to be checked against the
// vocabulary.
struct GenerationConfig {
    ModelConfig config;
    std::optional<int> transcribe;
    std::optional<int> translate;
    std::optional<int> noTimestamps;
    std::optional<int> maxInitialTimestampIndex;
};

// Throws ModelError naming the file as readModelConfig does.
GenerationConfig readGenerationConfig(const std::filesystem::path& file);

// Throws ModelError naming the file when a head or a token lies outside the model.
void checkConfigFitsModel(const ModelConfig& config, const ModelDimensions& dimensions,
                          const std::filesystem::path& file);

}  // namespace speech::whisper
