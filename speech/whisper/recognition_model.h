#pragma once

#include <filesystem>
#include <memory>

#include "speech/whisper/model_config.h"
#include "speech/whisper/vocabulary.h"
#include "speech/whisper/whisper_model.h"

namespace speech::whisper {

// Everything a model folder holds, read and checked against each other: the network, its
// vocabulary and its decoding configuration.
struct RecognitionModel {
    std::filesystem::path folder;
    std::shared_ptr<const WhisperModel> network;
    Vocabulary vocabulary;
    ModelConfig config;

    // The folder's network and configuration beside its vocabulary, already read. Throws
    // ModelError naming the file at fault.
    static std::shared_ptr<const RecognitionModel> load(const std::filesystem::path& folder,
                                                        Vocabulary vocabulary);
};

}  // namespace speech::whisper
