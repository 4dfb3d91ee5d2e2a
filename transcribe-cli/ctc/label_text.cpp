/*
 * Reduces a transcript word to the model's alphabet. `labelText` unifies apostrophes, has
 * `spellNumber` put digits into words, upper-cases the result and filters it; `labelIds` then maps
 * what is left to label ids. Filtering goes by whole user-perceived characters, so a letter and
 * its combining marks are kept or dropped together.
 */
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>
#include <string>

#include "transcribe-cli/ctc/ctc.h"

namespace quillery::CTC {
namespace {

// Maps an ASCII code to its label id, or -1 outside the alphabet; built once, on first use.
const std::array<int, 128>& labelIndex() {
    static const std::array<int, 128> index = [] {
        std::array<int, 128> table;
        table.fill(-1);
        const auto all = labels();
        for (size_t id = 0; id < all.size(); ++id) {
            table[static_cast<unsigned char>(all[id])] = static_cast<int>(id);
        }
        return table;
    }();
    return index;
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

bool hasAsciiDigit(std::string_view text) {
    for (char c : text) {
        if (isAsciiDigit(c)) {
            return true;
        }
    }
    return false;
}

// The search resumes after the inserted text, so a replacement containing `from` is not replaced
// again. `from` must not be empty, or the loop would not end.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Calls `visit` with each user-perceived character (grapheme cluster) of the text.
template <typename Visit>
void forEachCharacter(const icu::UnicodeString& text, Visit visit) {
    // The iterator holds a position and a text, so each thread has its own. `visit` must not call
    // `forEachCharacter` itself: that would reset the iterator in mid-loop.
    thread_local std::unique_ptr<icu::BreakIterator> characters = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<icu::BreakIterator>(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    }();
    characters->setText(text);
    int32_t start = characters->first();
    for (int32_t end = characters->next(); end != icu::BreakIterator::DONE;
         start = end, end = characters->next()) {
        visit(icu::UnicodeString(text, start, end - start));
    }
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The letters of the text, every character that is not a letter removed.
std::string lettersOf(std::string_view text) {
    icu::UnicodeString result;
    forEachCharacter(icu::UnicodeString::fromUTF8(text), [&](const icu::UnicodeString& character) {
        if (u_isalpha(character.char32At(0))) {
            result += character;
        }
    });
    return toUTF8(result);
}

std::string readDigits(std::string_view digits) {
    uint64_t n = 0;
    // Twelve digits at most keep `n` below one trillion, the limit of `spell`.
    for (char digit : digits.substr(0, 12)) {
        n = n * 10 + static_cast<uint64_t>(digit - '0');
    }
    return (n >= 1000 && n <= 2100) ? year(n) : spell(n);
}

}  // namespace

std::string spellNumber(std::string_view text) {
    std::string digits;
    for (char c : text) {
        if (isAsciiDigit(c)) {
            digits += c;
        }
    }
    if (digits.empty()) {
        return "";
    }
    std::string suffix;
    // Letters after the digits are kept only when the digits form one run: "15th" gives the suffix
    // "th", while "5,000" does not contain "5000" and gives none.
    if (auto at = text.find(digits); at != std::string_view::npos) {
        suffix = lettersOf(text.substr(at + digits.size()));
    }
    std::string result = text.starts_with("$") ? "dollars " : "";
    result += readDigits(digits);
    if (!suffix.empty()) {
        result += " " + suffix;
    }
    result = replaceAll(std::move(result), "-", " ");
    return replaceAll(std::move(result), ",", "");
}

// The spaces of a spelled number fall to the filter, so one word stays one label text: "$5,000"
// becomes "DOLLARSFIVETHOUSAND".
std::string labelText(std::string_view word) {
    std::string text = replaceAll(std::string(word), "\u2019", "'");
    if (hasAsciiDigit(text)) {
        text = spellNumber(text);
    }
    auto upper = icu::UnicodeString::fromUTF8(text).toUpper(icu::Locale::getRoot());
    std::string label;
    forEachCharacter(upper, [&](const icu::UnicodeString& character) {
        // Drops a letter written with a separate combining accent, just as the range test below
        // drops its precomposed form; otherwise the two spellings would give different labels.
        if (character.length() != 1) {
            return;
        }
        const char16_t c = character.charAt(0);
        if ((c >= u'A' && c <= u'Z') || c == u'\'') {
            label += static_cast<char>(c);
        }
    });
    return label;
}

// "it's" becomes "IT'S" and gives 7, 3, 24, 9. Blank and separator cannot appear, because
// `labelText` lets neither of their characters through.
std::vector<int> labelIds(std::string_view word) {
    std::vector<int> ids;
    for (char c : labelText(word)) {
        const int id = labelIndex()[static_cast<unsigned char>(c) & 0x7F];
        if (id >= 0) {
            ids.push_back(id);
        }
    }
    return ids;
}

}  // namespace quillery::CTC
