/*
 * Gathers a script's words line by line until a blank line closes the paragraph, which then
 * becomes one segment holding its joined text and its word list.
 */
#include "transcribe-cli/align/script_reading.h"

#include <sstream>

#include "foundation/utf8.h"

namespace quillery {

using foundation::Json;

namespace {

Json segmentOf(const std::vector<std::string>& words) {
    Json wordList = Json::array();
    std::string text;
    for (const auto& word : words) {
        wordList.push_back({{"word", word}});
        // A space goes before every word but the first, so "a", "b" gives "a b".
        text += (text.empty() ? "" : " ") + word;
    }
    return {{"text", text}, {"words", std::move(wordList)}};
}

}  // namespace

Json scriptDocument(const std::string& text) {
    Json segments = Json::array();
    std::vector<std::string> paragraph;
    std::istringstream lines(foundation::decodeUTF8Lossy(text));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        // An unchanged count after reading means the line held no words, so a line of only spaces
        // also ends a paragraph.
        const size_t before = paragraph.size();
        for (std::string word; words >> word;) {
            paragraph.push_back(word);
        }
        // The second test keeps leading or repeated blank lines from adding empty segments.
        if (paragraph.size() == before && !paragraph.empty()) {
            segments.push_back(segmentOf(paragraph));
            paragraph.clear();
        }
    }
    // The last paragraph may have no blank line after it.
    if (!paragraph.empty()) {
        segments.push_back(segmentOf(paragraph));
    }
    return {{"segments", std::move(segments)}};
}

}  // namespace quillery
