/*
 * Turns whole numbers into lower-case English words, read either as a count or as a year. spell
 * picks the largest unit that fits and calls itself on the quotient and the remainder until the
 * word tables answer directly; year splits off the last two digits and hands the parts to spell.
 */
#include <array>
#include <string>

#include "transcribe-cli/ctc/ctc.h"

namespace quillery::CTC {
namespace {

constexpr std::array<const char*, 20> ones = {
    "zero",     "one",     "two",     "three",     "four",     "five",    "six",
    "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",  "thirteen",
    "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};

constexpr std::array<const char*, 10> tens = {"",      "",      "twenty",  "thirty", "forty",
                                              "fifty", "sixty", "seventy", "eighty", "ninety"};

struct Scale {
    uint64_t value;
    const char* word;
};
// Must stay ordered from largest to smallest: spell takes the first scale that is not above n.
constexpr std::array<Scale, 3> scales = {
    {{1'000'000'000, "billion"}, {1'000'000, "million"}, {1'000, "thousand"}}};

}  // namespace

std::string spell(uint64_t n) {
    if (n <= 19) {
        return ones[n];
    }
    if (n <= 99) {
        std::string words = tens[n / 10];
        if (n % 10 != 0) {
            words += std::string("-") + ones[n % 10];
        }
        return words;
    }
    if (n <= 999) {
        std::string words = std::string(ones[n / 100]) + " hundred";
        if (n % 100 != 0) {
            words += " and " + spell(n % 100);
        }
        return words;
    }
    const Scale* scale = &scales.back();
    for (const auto& candidate : scales) {
        if (n >= candidate.value) {
            scale = &candidate;
            break;
        }
    }
    // The quotient may itself pass 999: 2,000,000,000,000 gives "two thousand billion".
    std::string words = spell(n / scale->value) + " " + scale->word;
    const uint64_t rest = n % scale->value;
    if (rest != 0) {
        // 12,005 gives "twelve thousand and five"; 12,345 gives "twelve thousand, three hundred
        // and forty-five".
        words += (rest < 100 ? " and " : ", ") + spell(rest);
    }
    return words;
}

std::string year(uint64_t n) {
    const uint64_t century = n / 100;
    const uint64_t rest = n % 100;
    // Read as counts: 2005 is "two thousand and five", while 1905 goes on to "nineteen oh-five"
    // and 2018 to "twenty eighteen".
    if (n % 1000 == 0 || (n >= 2000 && n <= 2099 && rest < 10)) {
        return spell(n);
    }
    if (rest == 0) {
        return spell(century) + " hundred";
    }
    if (rest < 10) {
        return spell(century) + " oh-" + spell(rest);
    }
    return spell(century) + " " + spell(rest);
}

}  // namespace quillery::CTC
