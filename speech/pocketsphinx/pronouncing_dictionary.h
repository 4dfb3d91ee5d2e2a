#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace speech::pocketsphinx {

// A pronouncing dictionary in the CMU format: a line per pronunciation, the word (with "(2)",
// "(3)" … for its further ones) and its phones. Read once and shared: a decoder handed the
// whole file spends most of its start-up reading it, so decoders start with no words and are
// given each word's pronunciations from here as their windows need them.
class PronouncingDictionary {
  public:
    // Throws std::runtime_error when the file cannot be read.
    explicit PronouncingDictionary(const std::filesystem::path& file);

    // The word's pronunciations, its first one first; empty when the dictionary lacks it.
    std::vector<std::string> pronunciations(std::string_view word) const;

  private:
    // Each word's pronunciations by their number, in order.
    std::unordered_map<std::string, std::vector<std::pair<int, std::string>>> entries_;
};

}  // namespace speech::pocketsphinx
