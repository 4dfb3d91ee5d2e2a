/*
 * Puts a nesting check in front of the JSON parser: one flat pass over the characters finds the
 * depth, and only text within the limit is parsed. The pass does not validate, so malformed text
 * can get through it and is then refused by the parser.
 */
#include "foundation/json_limits.h"

namespace foundation {

std::size_t jsonNestingDepth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > deepest) {
                    deepest = depth;
                    if (deepest > limit) {
                        return limit + 1;
                    }
                }
                break;
            case ']':
            case '}':
                // An unmatched closing bracket must not wrap the unsigned depth around.
                if (depth > 0) {
                    --depth;
                }
                break;
            default:
                break;
        }
    }
    return deepest;
}

std::optional<Json> parseJsonWithin(std::string_view text, std::size_t maxDepth) {
    if (jsonNestingDepth(text, maxDepth) > maxDepth) {
        return std::nullopt;
    }
    // With exceptions off, a syntax error gives a discarded value.
    Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    return parsed;
}

}  // namespace foundation
