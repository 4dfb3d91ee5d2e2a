/*
 * Splits a segment's text into words and gives each a share of the segment's time. The first pass
 * collects the words and glues lone punctuation to a neighbour; the second walks them in order,
 * turning the count of characters before and after each word into its start and end.
 */
#include "speech/whisper/timed_words.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

#include "speech/whisper/token_rules.h"

namespace speech::whisper {
namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The characters of UTF-8 `text`: its bytes that do not continue a character.
std::size_t characters(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xc0U) != 0x80;
    }));
}

// Whether the word holds no letter or digit: ASCII punctuation alone ("-", "...", "?"). A word
// with any byte beyond ASCII counts as a word.
bool isPunctuation(std::string_view word) {
    return std::all_of(word.begin(), word.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x80 && !std::isalnum(byte);
    });
}

}  // namespace

std::vector<TimedWord> timedWords(std::string_view text, double start, double end) {
    std::vector<std::string> words;
    bool pendingPunctuation = false;  // the first word so far is punctuation alone
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && isSpace(text[at])) {
            ++at;
        }
        const std::size_t from = at;
        while (at < text.size() && !isSpace(text[at])) {
            ++at;
        }
        // Only whitespace was left, so there is no further word.
        if (from == at) {
            break;
        }
        const std::string_view word = text.substr(from, at - from);
        if (isPunctuation(word) && !words.empty() && !pendingPunctuation) {
            words.back() += " ";
            words.back() += word;
        } else if (pendingPunctuation) {
            words.back() += " ";
            words.back() += word;
            // The space just added does not count as a letter or digit, so "- ..." is still
            // punctuation alone and takes the next word too: "- ... Yes" becomes one word.
            pendingPunctuation = isPunctuation(words.back());
        } else {
            words.emplace_back(word);
            pendingPunctuation = isPunctuation(word);
        }
    }
    std::vector<TimedWord> timed;
    if (words.empty()) {
        return timed;
    }
    // Also covers an end that lies before the start, which would give negative durations.
    end = std::max(end, start + kSecondsPerTimestamp);
    std::size_t total = 0;
    for (const std::string& word : words) {
        total += characters(word);
    }
    std::size_t before = 0;
    for (std::string& word : words) {
        // "Hello world." from 0 to 1.1 has 5 + 6 characters, giving 0 to 0.5 and 0.5 to 1.1. A
        // word's end and the next one's start come from the same count, so they meet exactly.
        const double from =
            start + (end - start) * static_cast<double>(before) / static_cast<double>(total);
        // Counted before the word is moved out below.
        before += characters(word);
        const double to =
            start + (end - start) * static_cast<double>(before) / static_cast<double>(total);
        timed.push_back({std::move(word), from, to});
    }
    return timed;
}

}  // namespace speech::whisper
