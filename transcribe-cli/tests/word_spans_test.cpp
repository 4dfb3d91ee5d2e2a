/*
 * Checks how a CTC path of token numbers is cut into word spans, and that the CTC code's self-test
 * passes.
 */
#include <gtest/gtest.h>

#include "transcribe-cli/ctc/ctc.h"

namespace CTC = quillery::CTC;
using Spans = std::vector<CTC::Span>;

namespace {

TEST(WordSpans, CutsWordsAtSeparatorsAndIgnoresBlanks) {
    struct Case {
        CTC::Path path;
        Spans spans;
    };
    // Token 0 is the blank and 1 the separator. Spans are half-open: in the last case, the second
    // word runs from index 7 to 15, giving {7, 16}.
    const Case cases[] = {
        {{}, {}},
        {{0, 0, 0}, {}},
        {{0, 5, 5, 0, 6, 0}, {{1, 5}}},                // no separator: one word, blanks inside
        {{0, 5, 1, 1, 0, 1, 6, 6}, {{1, 2}, {6, 8}}},  // consecutive separator runs add nothing
        {{1, 5, 1}, {{1, 2}}},                         // leading and trailing separators
        {{0, 0, 8, 8, 7, 0, 1, 3, 3, 8, 2, 10, 10, 0, 2, 2, 0, 0}, {{2, 5}, {7, 16}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CTC::wordSpans(c.path), c.spans);
    }
}

TEST(SelfTest, PassesWithTheExpectedPathAndSpans) {
    EXPECT_TRUE(CTC::selfTest().empty());
}

}  // namespace
