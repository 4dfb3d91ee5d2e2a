/*
 * Loads a model folder in either of two layouts and returns it only once its parts agree with each
 * other. A folder in the publisher's layout has its generation settings compared with the
 * vocabulary before the weights are read, so a mismatch is found without converting any tensor.
 * Both paths then check vocabulary and configuration against the network's dimensions and move
 * everything into one shared, constant object.
 */
#include "speech/whisper/recognition_model.h"

#include <optional>
#include <string>

#include "speech/whisper/published_model.h"

namespace speech::whisper {
namespace {

// The publisher names the tokens that steer decoding by id; they must be the vocabulary's, and
// its first timestamp bound the one the token rules apply.
void checkGenerationFitsVocabulary(const GenerationConfig& generation, const Vocabulary& vocabulary,
                                   const std::filesystem::path& file) {
    const SpecialTokens& special = vocabulary.special();
    const auto expect = [&](const char* what, std::optional<int> given, std::optional<int> ours,
                            const char* whose) {
        // A setting the publisher leaves out passes. One that is given while the vocabulary has no
        // such token fails, since an optional with a value never equals an empty one, and the
        // message then ends in "none".
        if (given && given != ours) {
            throw ModelError(file.string() + ": gives " + std::to_string(*given) + " as " + what +
                             " where " + whose + " " +
                             (ours ? std::to_string(*ours) : std::string("none")));
        }
    };
    const char* vocabularyHas = "the vocabulary has";
    expect("no_timestamps_token_id", generation.noTimestamps, special.noTimestamps, vocabularyHas);
    expect("the transcribe task", generation.transcribe, special.transcribe, vocabularyHas);
    expect("the translate task", generation.translate, special.translate, vocabularyHas);
    // The token rules allow a first timestamp of one second, 50 steps of 0.02.
    constexpr int kMaxInitialTimestampIndex = 50;
    // An absent bound passes and 50 passes; any other, such as 25, is refused because the token
    // rules would not follow it.
    expect("max_initial_timestamp_index", generation.maxInitialTimestampIndex,
           kMaxInitialTimestampIndex, "the token rules allow");
}

}  // namespace

std::shared_ptr<const RecognitionModel> RecognitionModel::load(const std::filesystem::path& folder,
                                                               Vocabulary vocabulary) {
    // Tested first, so a folder that holds both layouts is read in the publisher's.
    if (holdsPublishedModel(folder)) {
        const auto generationFile = folder / "generation_config.json";
        GenerationConfig generation = readGenerationConfig(generationFile);
        checkGenerationFitsVocabulary(generation, vocabulary, generationFile);
        ModelFile file = readPublishedModel(folder);
        auto network = WhisperModel::fromFile(file);
        // Only names the file to blame in an error: the vocabulary itself was read by the caller.
        const auto vocabularyFile = std::filesystem::exists(folder / "vocab.json")
                                        ? folder / "vocab.json"
                                        : folder / "tokenizer.json";
        checkVocabularyFitsModel(vocabulary, network->dimensions(), vocabularyFile);
        checkConfigFitsModel(generation.config, network->dimensions(), generationFile);
        // The moves come after the checks, which still read the vocabulary and the configuration.
        return std::make_shared<const RecognitionModel>(RecognitionModel{
            folder, std::move(network), std::move(vocabulary), std::move(generation.config)});
    }
    const auto configFile = folder / "config.json";
    auto config = readModelConfig(configFile);
    auto network = WhisperModel::load(folder / "model.bin");
    // In this layout a mismatch between vocabulary and network is reported against model.bin.
    checkVocabularyFitsModel(vocabulary, network->dimensions(), folder / "model.bin");
    checkConfigFitsModel(config, network->dimensions(), configFile);
    return std::make_shared<const RecognitionModel>(
        RecognitionModel{folder, std::move(network), std::move(vocabulary), std::move(config)});
}

}  // namespace speech::whisper
