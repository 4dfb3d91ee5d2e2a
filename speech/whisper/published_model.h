#pragma once

#include <filesystem>

#include "speech/whisper/model_file.h"

namespace speech::whisper {

// A model folder as its publisher lays it out (a hub snapshot): model.safetensors with the
// network under the publisher's names, config.json with its sizes, generation_config.json with
// its decoding rules, vocab.json and added_tokens.json (or tokenizer.json) with its tokens.

// Whether the folder is in that layout, told by its model.safetensors and generation_config.json.
bool holdsPublishedModel(const std::filesystem::path& folder);

// The folder's network in the converted layout's names and flags, which the rest of the
// recogniser reads: the attention projections fused as the converted file stores them, the
// missing key biases as zeros, the token embedding also the output projection and the head
// counts from config.json. Throws ModelError naming the file at fault.
ModelFile readPublishedModel(const std::filesystem::path& folder);

}  // namespace speech::whisper
