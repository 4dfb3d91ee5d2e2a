/*
 * Reads a whole pronouncing dictionary into memory and answers lookups by word. The constructor
 * splits the text into lines, separates the word, its variant number and its phones, and groups
 * them under the base word. It sorts each group once at the end, so lookups only copy and never
 * change the table.
 */
#include "speech/pocketsphinx/pronouncing_dictionary.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <utility>

#include "platform/files/bounded_read.h"

namespace speech::pocketsphinx {
namespace {

// The CMU dictionary is 3.2 MB; anything past this is not a pronouncing dictionary.
constexpr size_t kMostBytes = size_t{64} << 20;

// "word(3)" as ("word", 3); a plain word is its first pronunciation.
std::pair<std::string_view, int> baseAndNumber(std::string_view entry) {
    // An entry that starts with '(' is a word in itself, since cutting there would leave an empty
    // base.
    const auto open = entry.find('(');
    if (open == std::string_view::npos || open == 0 || entry.back() != ')') {
        return {entry, 1};
    }
    int number = 0;
    // In "word(12)", open is 4 and the size is 8, so two characters from position 5 are taken.
    const auto digits = entry.substr(open + 1, entry.size() - open - 2);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The digits must fill the brackets completely: "word()", "word(2a)" and "word(0)" are kept
    // whole, as words of their own.
    if (error != std::errc() || end != digits.data() + digits.size() || number < 1) {
        return {entry, 1};
    }
    return {entry.substr(0, open), number};
}

}  // namespace

PronouncingDictionary::PronouncingDictionary(const std::filesystem::path& file) {
    const auto read = platform::readRegularFile(file, kMostBytes);
    if (!read.ok()) {
        throw std::runtime_error("the pronouncing dictionary " + file.string() + " " + read.reason);
    }
    // The views below point into read.contents, which therefore has to outlive the loop; what is
    // stored is copied.
    std::string_view rest = read.contents;
    while (!rest.empty()) {
        const auto newline = rest.find('\n');
        std::string_view line = rest.substr(0, newline);
        rest = newline == std::string_view::npos ? std::string_view{} : rest.substr(newline + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const auto space = line.find_first_of(" \t");
        // Without a blank in the line, space is npos and so is this search, which makes a lone
        // word count as having no phones.
        const auto phones = line.find_first_not_of(" \t", space);
        if (line.starts_with(";;;") || space == 0 || phones == std::string_view::npos) {
            continue;  // a comment, or a line without a word or without phones
        }
        const auto [word, number] = baseAndNumber(line.substr(0, space));
        entries_[std::string(word)].emplace_back(number, std::string(line.substr(phones)));
    }
    for (auto& [word, list] : entries_) {
        // Variants may stand in any order in the file. A stable sort puts them in number order and
        // keeps the file's order among entries with the same number.
        std::stable_sort(list.begin(), list.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }
}

std::vector<std::string> PronouncingDictionary::pronunciations(std::string_view word) const {
    std::vector<std::string> result;
    // Looking up with find instead of operator[] keeps an unknown word from being added, and the
    // method const.
    if (const auto found = entries_.find(std::string(word)); found != entries_.end()) {
        for (const auto& [number, phones] : found->second) {
            result.push_back(phones);
        }
    }
    return result;
}

}  // namespace speech::pocketsphinx
