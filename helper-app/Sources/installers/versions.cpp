/*
 * Compares dotted versions as numbers, so 1.10 counts as newer than 1.9, which a text comparison
 * would reverse.
 */
#include "helper-app/Sources/installers/versions.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace quillery::helper::installers {

namespace {

// A decimal integer with an optional sign, as text; nothing when it is not one or too large.
std::optional<long long> decimal(std::string_view text) {
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    long long value = 0;
    for (char c : text) {
        // Tested before the multiplication, so value * 10 + 9 still fits; this turns down a few of
        // the very largest numbers that would fit too.
        if (c < '0' || c > '9' || value > (std::numeric_limits<long long>::max() - 9) / 10) {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

std::vector<long long> pieces(std::string_view version) {
    std::vector<long long> result;
    size_t start = 0;
    while (start <= version.size()) {
        const size_t end = std::min(version.find('.', start), version.size());
        const auto piece = version.substr(start, end - start);
        // Empty pieces are dropped, not counted as 0: "1..2" gives 1 and 2, whereas "1.x.2" gives
        // 1, 0 and 2.
        if (!piece.empty()) {
            result.push_back(decimal(piece).value_or(0));
        }
        start = end + 1;
    }
    return result;
}

}  // namespace

bool isVersion(std::string_view a, std::string_view atLeast) {
    const auto left = pieces(a);
    const auto right = pieces(atLeast);
    for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        // The shorter version is filled up with zeros, so 2.1 and 2.1.0 are equal and the result
        // is true either way round.
        const long long x = i < left.size() ? left[i] : 0;
        const long long y = i < right.size() ? right[i] : 0;
        if (x != y) {
            return x > y;
        }
    }
    return true;
}

}  // namespace quillery::helper::installers
