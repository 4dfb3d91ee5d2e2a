#include "speech/whisper/recognition_model.h"

namespace speech::whisper {

std::shared_ptr<const RecognitionModel> RecognitionModel::load(const std::filesystem::path& folder,
                                                               Vocabulary vocabulary) {
    const auto configFile = folder / "config.json";
    auto config = readModelConfig(configFile);
    auto network = WhisperModel::load(folder / "model.bin");
    checkVocabularyFitsModel(vocabulary, network->dimensions(), folder / "model.bin");
    checkConfigFitsModel(config, network->dimensions(), configFile);
    return std::make_shared<const RecognitionModel>(
        RecognitionModel{folder, std::move(network), std::move(vocabulary), std::move(config)});
}

}  // namespace speech::whisper
