#include "speech/whisper/model_config.h"

#include <fstream>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

namespace speech::whisper {
namespace {

[[noreturn]] void fail(const std::filesystem::path& file, const std::string& what) {
    throw ModelError(file.string() + ": " + what);
}

std::vector<int> tokenIds(const nlohmann::json& document, const char* key,
                          const std::filesystem::path& file) {
    std::vector<int> ids;
    if (!document.contains(key)) {
        return ids;
    }
    const nlohmann::json& list = document.at(key);
    if (!list.is_array()) {
        fail(file, std::string("\"") + key + "\" is not a list");
    }
    for (const nlohmann::json& id : list) {
        if (!id.is_number_integer() || id.get<std::int64_t>() < 0 ||
            id.get<std::int64_t>() > std::numeric_limits<int>::max()) {
            fail(file, std::string("\"") + key + "\" holds " + id.dump() + ", not a token id");
        }
        ids.push_back(id.get<int>());
    }
    return ids;
}

std::vector<AlignmentHead> alignmentHeads(const nlohmann::json& document,
                                          const std::filesystem::path& file) {
    std::vector<AlignmentHead> heads;
    if (!document.contains("alignment_heads")) {
        return heads;
    }
    const nlohmann::json& list = document.at("alignment_heads");
    if (!list.is_array()) {
        fail(file, "\"alignment_heads\" is not a list");
    }
    for (const nlohmann::json& pair : list) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number_unsigned() ||
            !pair[1].is_number_unsigned()) {
            fail(file, "\"alignment_heads\" holds " + pair.dump() + ", not a [layer, head] pair");
        }
        heads.push_back({pair[0].get<std::size_t>(), pair[1].get<std::size_t>()});
    }
    return heads;
}

void checkIds(const std::vector<int>& ids, const char* key, std::size_t vocabularySize,
              const std::filesystem::path& file) {
    for (const int id : ids) {
        if (static_cast<std::size_t>(id) >= vocabularySize) {
            fail(file, std::string("\"") + key + "\" holds the token " + std::to_string(id) +
                           ", beyond the model's " + std::to_string(vocabularySize) + " tokens");
        }
    }
}

}  // namespace

ModelConfig readModelConfig(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) {
        fail(file, "cannot be read");
    }
    const nlohmann::json document = nlohmann::json::parse(in, nullptr, false);
    if (document.is_discarded()) {
        fail(file, "is not valid JSON");
    }
    if (!document.is_object()) {
        fail(file, "is not a JSON object");
    }
    ModelConfig config;
    config.alignmentHeads = alignmentHeads(document, file);
    config.suppressIds = tokenIds(document, "suppress_ids", file);
    config.suppressIdsBegin = tokenIds(document, "suppress_ids_begin", file);
    config.languageIds = tokenIds(document, "lang_ids", file);
    return config;
}

void checkConfigFitsModel(const ModelConfig& config, const ModelDimensions& dimensions,
                          const std::filesystem::path& file) {
    for (const AlignmentHead& head : config.alignmentHeads) {
        if (head.layer >= dimensions.decoderLayers || head.head >= dimensions.decoderHeads) {
            fail(file, "the alignment head [" + std::to_string(head.layer) + ", " +
                           std::to_string(head.head) + "] is not in the model's " +
                           std::to_string(dimensions.decoderLayers) + " layers of " +
                           std::to_string(dimensions.decoderHeads) + " heads");
        }
    }
    checkIds(config.suppressIds, "suppress_ids", dimensions.vocabularySize, file);
    checkIds(config.suppressIdsBegin, "suppress_ids_begin", dimensions.vocabularySize, file);
    checkIds(config.languageIds, "lang_ids", dimensions.vocabularySize, file);
}

}  // namespace speech::whisper
