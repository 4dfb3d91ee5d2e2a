#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "speech/pocketsphinx/pronouncing_dictionary.h"

struct cmd_ln_s;
struct ps_decoder_s;

namespace speech::pocketsphinx {

// A word's edges in seconds from the start of the samples it was found in.
struct WordEdges {
    double start = 0;
    double end = 0;
};

// Phones in the dictionary's set ("HH AH L OW") for a word the dictionary lacks, or nothing.
using Pronouncer = std::function<std::optional<std::string>(const std::string& word)>;

// Finds the edges of known words in speech with the HMM acoustic model: a search through a
// grammar of just those words in their order, with optional silences and fillers between them,
// so the only freedom left is where each word lies, on the model's 10 ms frames. One decoder;
// not shared between threads.
class WordAligner {
  public:
    // `acousticModel` is the model folder, `dictionary` its pronouncing dictionary (shared by
    // every decoder); words it lacks are asked of `pronounce` once each. Throws
    // std::runtime_error when the model does not load.
    WordAligner(const std::filesystem::path& acousticModel,
                std::shared_ptr<const PronouncingDictionary> dictionary, Pronouncer pronounce);
    ~WordAligner();
    WordAligner(const WordAligner&) = delete;
    WordAligner& operator=(const WordAligner&) = delete;

    // One pair of edges per word (lower-case spellings), or nothing when a word cannot be
    // pronounced or the search ends without passing through every word.
    std::optional<std::vector<WordEdges>> align(std::span<const int16_t> samples,
                                                const std::vector<std::string>& words);

  private:
    bool knows(const std::string& word);

    cmd_ln_s* config_ = nullptr;
    ps_decoder_s* decoder_ = nullptr;
    std::shared_ptr<const PronouncingDictionary> dictionary_;
    Pronouncer pronounce_;
    std::vector<std::string> unpronounceable_;
    double frameSeconds_ = 0.01;
    double edgeOffsetSeconds_ = 0;
};

// The phones of espeak-ng's phoneme mnemonics (`espeak-ng -q -x`, "h@l'oU") in the CMU
// dictionary's set ("HH AH L OW"), or nothing when a mnemonic has no counterpart.
std::optional<std::string> cmuPhonesOfEspeak(const std::string& mnemonics);

// Asks espeak-ng (American English) for a word's phones, in the CMU dictionary's set.
std::optional<std::string> espeakPronunciation(const std::string& word);

}  // namespace speech::pocketsphinx
