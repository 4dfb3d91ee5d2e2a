/*
 * Checks the repair of broken UTF-8 and the escaping and cutting of values for log lines, with
 * expected texts written out byte by byte.
 */
#include "foundation/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(DecodeUTF8Lossy, ReplacesCutAndInvalidSequencesAndKeepsTheRest) {
    EXPECT_EQ(foundation::decodeUTF8Lossy("caf\xc3\xa9"), "caf\xc3\xa9");
    EXPECT_EQ(foundation::decodeUTF8Lossy("\xa9 EADDRINUSE"), "\uFFFD EADDRINUSE");  // cut in two
    // Each byte of the cut sequence gets its own replacement character, and the space after it
    // survives.
    EXPECT_EQ(foundation::decodeUTF8Lossy("\xe2\x80 x"), "\uFFFD\uFFFD x");
    // FF cannot start a sequence, and C0 AF is an overlong form, so all three bytes are replaced
    // singly.
    EXPECT_EQ(foundation::decodeUTF8Lossy("\xff\xc0\xaf"), "\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(foundation::decodeUTF8Lossy("\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD");  // a surrogate
}

TEST(Loggable, EscapesWhatWouldForgeOrHideALineAndKeepsTheRest) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"812", "812"},
        {"caf\xc3\xa9 \xe2\x86\x92 ok", "caf\xc3\xa9 \xe2\x86\x92 ok"},
        {"1\n2026-01-01T00:00:00Z forged", "1\\n2026-01-01T00:00:00Z forged"},
        {"a\rb\tc\x1b[31m\x7f", "a\\rb\\tc\\x1b[31m\\x7f"},
        {"back\\slash", "back\\\\slash"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"\xc2\x85 \xe2\x80\xa8 \xe2\x80\xa9 \xe2\x80\xae \xe2\x81\xa6",
         "\\u0085 \\u2028 \\u2029 \\u202e \\u2066"},
        {"\xff\xe2\x80", "\\xff\\xe2\\x80"},
    };
    for (const auto& [value, logged] : cases) {
        EXPECT_EQ(foundation::loggable(value), logged) << value;
    }
}

TEST(Loggable, CutsALongValueAtAWholeCharacterAndSaysHowLongItWas) {
    EXPECT_EQ(foundation::loggable(std::string(900'000, '7'), 8), "77777777\u2026 (900000 bytes)");
    // The last character needs 2 bytes; with "ab" that makes 4, over the limit of 3, so it is
    // dropped whole.
    EXPECT_EQ(foundation::loggable("ab\xc3\xa9", 3), "ab\u2026 (4 bytes)");
    // The newline counts as the two bytes of its escape, and 1 + 2 is over 2.
    EXPECT_EQ(foundation::loggable("a\nb", 2), "a\u2026 (3 bytes)");
    EXPECT_EQ(foundation::loggable(std::string(256, 'x')), std::string(256, 'x'));
    // The two-byte escapes fill the limit exactly, and the suffix comes on top of it.
    EXPECT_EQ(foundation::loggable(std::string(900'000, '\n')).size(),
              foundation::kMaxLoggedValueBytes + std::string("\u2026 (900000 bytes)").size());
}

}  // namespace
