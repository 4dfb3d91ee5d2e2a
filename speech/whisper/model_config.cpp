/*
 * Reads alignment heads and token ids from either of two JSON layouts into the same ModelConfig.
 * Each reader parses its file once and then picks out members through shared helpers: an absent
 * member stays empty, and one of the wrong form ends in a ModelError that names the file. The
 * readers do not know the model's sizes, so a caller must pass the result to checkConfigFitsModel
 * before relying on its heads and ids being in range.
 */
#include "speech/whisper/model_config.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace speech::whisper {
namespace {

[[noreturn]] void fail(const std::filesystem::path& file, const std::string& what) {
    throw ModelError(file.string() + ": " + what);
}

int tokenId(const nlohmann::json& id, const char* key, const std::filesystem::path& file) {
    // The range is tested in 64 bits before the value is narrowed to int, which would otherwise
    // change a large number silently. An unsigned number too large for int64_t turns negative and
    // is refused as well. A number written as 3.0 is not an integer here.
    if (!id.is_number_integer() || id.get<std::int64_t>() < 0 ||
        id.get<std::int64_t>() > std::numeric_limits<int>::max()) {
        fail(file, std::string("\"") + key + "\" holds " + id.dump() + ", not a token id");
    }
    return id.get<int>();
}

std::vector<int> tokenIds(const nlohmann::json& document, const char* key,
                          const std::filesystem::path& file) {
    std::vector<int> ids;
    // Only a missing key counts as left out; a key holding null is present and fails the list test
    // below.
    if (!document.contains(key)) {
        return ids;
    }
    const nlohmann::json& list = document.at(key);
    if (!list.is_array()) {
        fail(file, std::string("\"") + key + "\" is not a list");
    }
    for (const nlohmann::json& id : list) {
        ids.push_back(tokenId(id, key, file));
    }
    return ids;
}

// An object of names to token ids, empty when the document leaves it out.
nlohmann::json tokenMap(const nlohmann::json& document, const char* key,
                        const std::filesystem::path& file) {
    if (!document.contains(key)) {
        // An empty object rather than null, so that callers can iterate over it and look up names
        // without a special case.
        return nlohmann::json::object();
    }
    if (!document.at(key).is_object()) {
        fail(file, std::string("\"") + key + "\" is not an object");
    }
    return document.at(key);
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
        // The size is tested before the elements are read, since indexing a constant array past
        // its end is undefined. The parser stores non-negative integers as unsigned, so -1 and 1.0
        // are both refused.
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
        // Ids run from 0 to vocabularySize - 1. A negative id would become a huge number in the
        // cast and be refused too.
        if (static_cast<std::size_t>(id) >= vocabularySize) {
            fail(file, std::string("\"") + key + "\" holds the token " + std::to_string(id) +
                           ", beyond the model's " + std::to_string(vocabularySize) + " tokens");
        }
    }
}

nlohmann::json readJsonObject(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) {
        fail(file, "cannot be read");
    }
    // With exceptions turned off, bad syntax gives a discarded value, so that it can be reported
    // as a ModelError with the file's name instead of the library's own exception.
    nlohmann::json document = nlohmann::json::parse(in, nullptr, false);
    if (document.is_discarded()) {
        fail(file, "is not valid JSON");
    }
    if (!document.is_object()) {
        fail(file, "is not a JSON object");
    }
    return document;
}

}  // namespace

ModelConfig readModelConfig(const std::filesystem::path& file) {
    const nlohmann::json document = readJsonObject(file);
    ModelConfig config;
    config.alignmentHeads = alignmentHeads(document, file);
    config.suppressIds = tokenIds(document, "suppress_ids", file);
    config.suppressIdsBegin = tokenIds(document, "suppress_ids_begin", file);
    config.languageIds = tokenIds(document, "lang_ids", file);
    return config;
}

GenerationConfig readGenerationConfig(const std::filesystem::path& file) {
    const nlohmann::json document = readJsonObject(file);
    GenerationConfig generation;
    // A reference into the returned struct: what is filled in through it is part of the result.
    ModelConfig& config = generation.config;
    config.alignmentHeads = alignmentHeads(document, file);
    config.suppressIds = tokenIds(document, "suppress_tokens", file);
    config.suppressIdsBegin = tokenIds(document, "begin_suppress_tokens", file);
    const nlohmann::json languages = tokenMap(document, "lang_to_id", file);
    for (const auto& entry : languages.items()) {
        // Only the ids are kept; the language names serve as keys and are dropped.
        config.languageIds.push_back(tokenId(entry.value(), "lang_to_id", file));
    }
    // The object is walked in the order of its names, so the ids arrive unsorted.
    std::sort(config.languageIds.begin(), config.languageIds.end());
    const nlohmann::json tasks = tokenMap(document, "task_to_id", file);
    // Pairs each task name with the optional it fills. A task the file does not list leaves its
    // optional empty.
    for (const auto& [task, into] :
         {std::pair{"transcribe", &generation.transcribe}, {"translate", &generation.translate}}) {
        if (tasks.contains(task)) {
            *into = tokenId(tasks.at(task), "task_to_id", file);
        }
    }
    if (document.contains("no_timestamps_token_id")) {
        generation.noTimestamps =
            tokenId(document.at("no_timestamps_token_id"), "no_timestamps_token_id", file);
    }
    if (document.contains("max_initial_timestamp_index")) {
        // Not a token, but held to the same rule: an integer from 0 to the largest int.
        generation.maxInitialTimestampIndex = tokenId(document.at("max_initial_timestamp_index"),
                                                      "max_initial_timestamp_index", file);
    }
    return generation;
}

// Stops at the first misfit. It sees only the ModelConfig, so the optional ids of a
// GenerationConfig, such as transcribe, are not covered by this call.
void checkConfigFitsModel(const ModelConfig& config, const ModelDimensions& dimensions,
                          const std::filesystem::path& file) {
    for (const AlignmentHead& head : config.alignmentHeads) {
        // Both numbers count from 0: a decoder of 4 layers with 6 heads accepts [3, 5] but not [4,
        // 0].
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
