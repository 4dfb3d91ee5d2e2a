/*
 * Turns caption text into a transcript document with estimated word times. Lines are gathered into
 * blocks that end at a blank line, and a block counts as a cue only if one of its lines holds an
 * arrow. The times around the arrow are read first, then the lines below are stripped of markup,
 * split into words and spread over the cue. Cues without words leave no segment, while a time that
 * cannot be read stops the whole reading with an exception.
 */
#include "transcribe-cli/captions/caption_reading.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/rounding.h"
#include "transcribe-cli/captions/caption_layout.h"

namespace quillery::captions {

using foundation::Json;

namespace {

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// "01:02:03,456", "01:02:03.456" or (WebVTT) "02:03.456", in seconds.
std::optional<double> readTime(const std::string& text) {
    // Holds the fields closed by a colon, while the seconds stay in `digits` until the end. For
    // "01:02:03,456" that is {1, 2} and "03", so the sum runs 1, 62, 3723 and the result is
    // 3723.456.
    std::vector<long long> parts;
    std::string digits;
    char fractionMark = 0;
    std::string fraction;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            (fractionMark ? fraction : digits) += c;
        } else if (c == ':' && !fractionMark && !digits.empty() && digits.size() <= 9) {
            parts.push_back(std::stoll(digits));
            digits.clear();
        } else if ((c == ',' || c == '.') && !fractionMark && !digits.empty()) {
            fractionMark = c;
        } else {
            return std::nullopt;
        }
    }
    // One or two fields must come before the seconds, and the fraction must have exactly three
    // digits because it is divided by 1000. "3.456" and "00:03.4" are both refused.
    if (digits.empty() || digits.size() > 2 || fraction.size() != 3 || parts.empty() ||
        parts.size() > 2) {
        return std::nullopt;
    }
    parts.push_back(std::stoll(digits));
    double seconds = 0;
    for (long long part : parts) {
        seconds = seconds * 60 + static_cast<double>(part);
    }
    return seconds + static_cast<double>(std::stoll(fraction)) / 1000.0;
}

// True when `text` at `at` opens a tag of caption markup: a style, voice, language or ruby
// tag, or a cue timestamp; anything else in angle brackets is text.
bool opensMarkup(const std::string& text, size_t at) {
    size_t name = at + 1;
    if (name < text.size() && text[name] == '/') {
        ++name;
    }
    if (name < text.size() && std::isdigit(static_cast<unsigned char>(text[name]))) {
        // A timestamp counts only when it is closed, so "<3" with no ">" after it stays text.
        // wordsOf relies on this for every true result: it jumps to the next ">" without checking
        // that there is one.
        return text.find('>', name) != std::string::npos;
    }
    static const char* const kTags[] = {"b", "i", "u", "s", "c", "v", "lang", "ruby", "rt", "font"};
    for (const char* tag : kTags) {
        const size_t length = std::char_traits<char>::length(tag);
        const size_t after = name + length;
        // The character after the name must end it, so "<b>", "<c.yellow>" and "<v Anna>" are
        // tags, while "<bold>" is text.
        if (text.compare(name, length, tag) == 0 && after < text.size() &&
            (text[after] == '>' || text[after] == ' ' || text[after] == '.')) {
            return text.find('>', after) != std::string::npos;
        }
    }
    return false;
}

// The cue text as words: markup (tags, cue timestamps) removed and the common entities read.
std::vector<std::string> wordsOf(const std::string& text) {
    std::string plain;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '<' && opensMarkup(text, at)) {
            at = text.find('>', at);  // markup inside a word leaves the word whole
        } else {
            plain += text[at];
        }
    }
    // The ampersand comes last, so "&amp;lt;" ends as "&lt;" and is not read a second time as "<".
    // Entities are read after the tags are gone, which keeps an escaped "&lt;i&gt;" as visible
    // text.
    const std::pair<const char*, const char*> entities[] = {{"&lt;", "<"},   {"&gt;", ">"},
                                                            {"&nbsp;", " "}, {"&lrm;", ""},
                                                            {"&rlm;", ""},   {"&amp;", "&"}};
    for (const auto& [entity, character] : entities) {
        for (auto at = plain.find(entity); at != std::string::npos;
             at = plain.find(entity, at + std::char_traits<char>::length(character))) {
            plain.replace(at, std::char_traits<char>::length(entity), character);
        }
    }
    std::istringstream in(plain);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// The cue's words, each given a share of the cue's time as long as its share of the text.
Json segmentOf(const std::vector<std::string>& words, double start, double end) {
    size_t characters = 0;
    for (const auto& word : words) {
        // The extra one stands for the space after the word and keeps the sum above zero for any
        // non-empty list, which the division below needs.
        characters += displayWidth(word) + 1;
    }
    Json timed = Json::array();
    std::string text;
    double at = start;
    // For "a bcd" from 10 s to 13 s the shares are 2 and 4 of 6, at 0.5 s each: "a" starts at 10
    // and lasts 1 s, "bcd" starts at 11 and lasts 2 s.
    const double perCharacter = (end - start) / static_cast<double>(characters);
    for (const auto& word : words) {
        const double length = static_cast<double>(displayWidth(word) + 1) * perCharacter;
        timed.push_back({{"word", word},
                         {"time", foundation::roundTo(at, 3)},
                         {"dur", foundation::roundTo(length, 3)}});
        text.append(text.empty() ? "" : " ").append(word);
        // Adds the unrounded length, so rounding errors do not build up along the cue.
        at += length;
    }
    return {{"start", foundation::roundTo(start, 3)},
            {"end", foundation::roundTo(end, 3)},
            {"text", text},
            {"words", std::move(timed)}};
}

}  // namespace

Json readCaptionFile(std::string_view text) {
    // A byte order mark left in place would make the start time unreadable in a file that opens
    // with a timing line.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    Json segments = Json::array();
    std::istringstream in{std::string(text)};
    std::vector<std::string> block;
    size_t cue = 0;
    const auto finishBlock = [&] {
        // Lines above the timing line, such as a cue's number or name, are passed over and never
        // reach the text.
        size_t timing = 0;
        while (timing < block.size() && block[timing].find("-->") == std::string::npos) {
            ++timing;
        }
        // Headers, notes, styles, regions and SubRip's lone numbers carry no timing line.
        if (timing == block.size()) {
            block.clear();
            return;
        }
        // Counts blocks with a timing line from 1, including those without words. The error
        // message gives this count, not the number written in the file.
        ++cue;
        const std::string& line = block[timing];
        const auto arrow = line.find("-->");
        std::istringstream after(line.substr(arrow + 3));
        std::string endText;
        after >> endText;  // WebVTT cue settings follow the end time
        const auto start = readTime(trimmed(line.substr(0, arrow)));
        const auto end = readTime(endText);
        if (!start || !end) {
            throw std::runtime_error("cue " + std::to_string(cue) +
                                     " of the captions has no readable times: " + trimmed(line));
        }
        std::string cueText;
        for (size_t i = timing + 1; i < block.size(); ++i) {
            cueText += block[i] + "\n";
        }
        const auto words = wordsOf(cueText);
        if (!words.empty()) {
            // An end before the start is raised to the start, so the words get a length of zero
            // rather than a negative one.
            segments.push_back(segmentOf(words, *start, std::max(*start, *end)));
        }
        block.clear();
    };
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (trimmed(line).empty()) {
            finishBlock();
        } else {
            block.push_back(line);
        }
    }
    // The last cue may have no blank line after it. On an empty block the call does nothing.
    finishBlock();
    return {{"segments", std::move(segments)}};
}

bool isCaptionFile(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    for (char& c : extension) {
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values other than EOF, which bytes outside ASCII can be.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return extension == ".srt" || extension == ".vtt";
}

}  // namespace quillery::captions
