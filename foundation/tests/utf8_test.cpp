#include "foundation/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(DecodeUTF8Lossy, ReplacesCutAndInvalidSequencesAndKeepsTheRest) {
    EXPECT_EQ(foundation::decodeUTF8Lossy("caf\xc3\xa9"), "caf\xc3\xa9");
    EXPECT_EQ(foundation::decodeUTF8Lossy("\xa9 EADDRINUSE"), "\uFFFD EADDRINUSE");  // cut in two
    EXPECT_EQ(foundation::decodeUTF8Lossy("\xe2\x80 x"), "\uFFFD\uFFFD x");
    EXPECT_EQ(foundation::decodeUTF8Lossy("\xff\xc0\xaf"), "\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(foundation::decodeUTF8Lossy("\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD");  // a surrogate
}

}  // namespace
