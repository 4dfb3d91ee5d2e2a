/*
 * Checks and repairs UTF-8, makes values fit for a log line, and trims whitespace. One strict
 * validator serves both the lossy decoder and the log escaper: it gives the length of a valid
 * sequence or 0, and a 0 makes the caller deal with a single byte and try again at the next. The
 * log escaper also decodes valid multi-byte sequences, to find the control characters among them.
 */
#include "foundation/utf8.h"

#include <cstdio>

namespace foundation {
namespace {

// The length of the valid sequence starting at `at`, or 0.
size_t validSequence(std::string_view bytes, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    size_t length;
    // These bounds apply to the second byte only; later bytes may run from 80 to BF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0, a second byte below A0 would be an overlong form; after ED, one above 9F would
        // encode a surrogate.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After F0, a second byte below 90 would be overlong; after F4, one above 8F would pass
        // U+10FFFF, the last code point.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (at + length > bytes.size()) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        const unsigned char c = byte(at + i);
        if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF)) {
            return 0;
        }
    }
    return length;
}

// The code point of the valid sequence of `length` bytes at `at`.
char32_t codePoint(std::string_view bytes, size_t at, size_t length) {
    // Indexed by sequence length, the mask strips the length marker from the lead byte. C3 A9
    // gives 3, then 3 * 64 + 0x29 = U+00E9.
    static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t point = static_cast<unsigned char>(bytes[at]) & kLeadBits[length];
    for (size_t i = 1; i < length; ++i) {
        point = (point << 6) | (static_cast<unsigned char>(bytes[at + i]) & 0x3F);
    }
    return point;
}

// Characters that end a line or reorder what a reader sees, beyond the ASCII controls.
bool isLineOrDirectionControl(char32_t point) {
    // The ranges are the C1 controls, the line and paragraph separators with the bidirectional
    // embeddings and overrides, and the bidirectional isolates.
    return (point >= 0x80 && point <= 0x9F) || (point >= 0x2028 && point <= 0x202E) ||
           (point >= 0x2066 && point <= 0x2069);
}

std::string escape(const char* format, unsigned value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// One character of `value` at `at` as a log line carries it; `length` gets the bytes it took.
std::string loggableCharacter(std::string_view value, size_t at, size_t& length) {
    length = validSequence(value, at);
    const auto byte = static_cast<unsigned char>(value[at]);
    if (length == 0) {
        // An invalid byte still counts as one taken, or the caller's loop would never advance.
        length = 1;
        return escape("\\x%02x", byte);
    }
    if (length > 1) {
        const char32_t point = codePoint(value, at, length);
        return isLineOrDirectionControl(point) ? escape("\\u%04x", point)
                                               : std::string(value.substr(at, length));
    }
    switch (byte) {
        // Doubling the backslash keeps a literal \n in the value distinct from an escaped newline.
        case '\\':
            return "\\\\";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        default:
            return byte < 0x20 || byte == 0x7F ? escape("\\x%02x", byte)
                                               : std::string(1, value[at]);
    }
}

}  // namespace

std::string loggable(std::string_view value, size_t maxBytes) {
    std::string line;
    for (size_t at = 0, length = 0; at < value.size(); at += length) {
        std::string piece = loggableCharacter(value, at, length);
        // The limit counts bytes after escaping, and a piece goes in whole or not at all, so no
        // escape or character is split. The suffix is not counted against the limit and gives the
        // size of the original value.
        if (line.size() + piece.size() > maxBytes) {
            return line + "\u2026 (" + std::to_string(value.size()) + " bytes)";
        }
        line += piece;
    }
    return line;
}

std::string decodeUTF8Lossy(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (size_t at = 0; at < bytes.size();) {
        const size_t length = validSequence(bytes, at);
        if (length == 0) {
            text += "\uFFFD";
            // Moving on by one byte lets a valid character right after a broken lead byte be kept.
            ++at;
        } else {
            text.append(bytes, at, length);
            at += length;
        }
    }
    return text;
}

std::string trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(kSpace);
    // Empty text and text of nothing but whitespace both end here.
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(kSpace);
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace foundation
