#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace speech::pocketsphinx {

// The model the statistics tools adapt: the acoustic model's files, with its model definition
// as text and rebuilt mixture weights, written into `folder`. False when it cannot be written.
bool prepareAdaptationModel(const std::filesystem::path& acousticModel,
                            const std::filesystem::path& folder);

// Writes the entries of `dictionary` for `words`, their alternative pronunciations included and
// in the dictionary's order, to `smaller`: the statistics tools read their whole dictionary on
// every run, which for a full one costs as much as aligning a quarter of a minute of speech.
// False when either file cannot be read or written.
bool writeDictionaryFor(const std::filesystem::path& dictionary, const std::set<std::string>& words,
                        const std::filesystem::path& smaller);

// Rebuilds the model's mixture weights, which the statistics tools need, from the quantised
// weights PocketSphinx loads ("sendump"): each byte is a negative log weight in steps of
// 1024 units of log base 1.0001. Returns false when `sendump` cannot be read as such.
bool rebuildMixtureWeights(const std::filesystem::path& sendump,
                           const std::filesystem::path& mixtureWeights);

}  // namespace speech::pocketsphinx
