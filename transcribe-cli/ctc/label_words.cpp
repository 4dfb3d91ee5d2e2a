/*
 * Breaks a text into comparable words. `piecesOf` cuts it at white space and dashes, `spellNumber`
 * turns a piece with digits into several spoken words, and each word passes through `labelText`
 * and `addWord`, which drops it when nothing is left.
 */
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "transcribe-cli/ctc/ctc.h"

namespace quillery::CTC {
namespace {

// A hyphen or dash from U+2010 to U+2015 is three bytes in UTF-8: E2 80 90 to E2 80 95.
size_t dashLength(std::string_view text, size_t at) {
    // The length is tested first, so the three reads stay inside the text; `at` must not exceed
    // its size, or the subtraction would wrap.
    const bool dash = text.size() - at >= 3 && text[at] == '\xE2' && text[at + 1] == '\x80' &&
                      text[at + 2] >= '\x90' && text[at + 2] <= '\x95';
    return dash ? 3 : 0;
}

bool isBreak(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '-';
}

std::vector<std::string> piecesOf(std::string_view text) {
    std::vector<std::string> pieces;
    std::string piece;
    for (size_t at = 0; at < text.size();) {
        const size_t dash = dashLength(text, at);
        if (dash == 0 && !isBreak(text[at])) {
            piece += text[at++];
            continue;
        }
        at += dash == 0 ? 1 : dash;
        // A run of breaks, as in " - ", therefore yields no empty pieces.
        if (!piece.empty()) {
            pieces.push_back(piece);
            piece.clear();
        }
    }
    if (!piece.empty()) {
        pieces.push_back(piece);
    }
    return pieces;
}

// Apostrophes at a word's edges are quotation marks, not part of it.
void addWord(const std::string& label, std::vector<std::string>& words) {
    const size_t first = label.find_first_not_of('\'');
    // Nothing is added for an empty label or one made only of apostrophes.
    if (first != std::string::npos) {
        words.push_back(label.substr(first, label.find_last_not_of('\'') - first + 1));
    }
}

}  // namespace

std::vector<std::string> labelWords(std::string_view text) {
    std::vector<std::string> words;
    for (const auto& piece : piecesOf(text)) {
        // Letters right after the digits belong to the number's last word: "15th", "90s".
        std::string_view number = piece;
        while (!number.empty() && std::isalpha(static_cast<unsigned char>(number.back())) != 0) {
            number.remove_suffix(1);
        }
        // True for "15th", where stripping the letters leaves "15"; false for a plain word, which
        // is stripped to nothing, and for "15", which loses nothing.
        const bool suffixed = number.size() < piece.size() && !number.empty() &&
                              std::isdigit(static_cast<unsigned char>(number.back())) != 0;
        const std::string spelled = spellNumber(suffixed ? number : std::string_view(piece));
        // Empty means the piece held no digit, so it is read as an ordinary word.
        if (spelled.empty()) {
            addWord(labelText(piece), words);
            continue;
        }
        const auto spoken = piecesOf(spelled);
        for (size_t i = 0; i < spoken.size(); ++i) {
            const bool last = i + 1 == spoken.size();
            // The suffix is joined before `labelText` runs, so "15th" gives the single word
            // "FIFTEENTH". Passing the whole piece to `spellNumber` would leave "th" as a word of
            // its own.
            addWord(
                labelText(last && suffixed ? spoken[i] + piece.substr(number.size()) : spoken[i]),
                words);
        }
    }
    return words;
}

}  // namespace quillery::CTC
