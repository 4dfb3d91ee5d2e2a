/*
 * Checks the depth count, the limit in front of the parser and the refusal of broken text.
 */
#include "foundation/json_limits.h"

#include <gtest/gtest.h>

#include <string>

namespace foundation {
namespace {

std::string nested(std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

TEST(JsonLimits, DepthCountsBracketsOutsideStringsOnly) {
    struct Case {
        std::string text;
        std::size_t depth;
    };
    // In the fifth case the escaped quote keeps the string open, so its brackets do not count. In
    // the last, the backslash is itself escaped, so the quote closes the string and the later
    // brackets count up to 3.
    const Case cases[] = {
        {"1", 0},
        {"{}", 1},
        {R"({"a":[1,{"b":[]}]})", 4},
        {R"({"a":"[[[[{{{{"})", 1},
        {R"({"a":"\"[[[["})", 1},
        {R"(["\\",[["]]]"]]])", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jsonNestingDepth(c.text), c.depth) << c.text;
    }
}

TEST(JsonLimits, RefusesDeepDocumentsWithoutRecursing) {
    // The limit is inclusive: exactly kMaxJsonDepth levels still parse.
    EXPECT_TRUE(parseJsonWithin(nested(kMaxJsonDepth)).has_value());
    EXPECT_FALSE(parseJsonWithin(nested(kMaxJsonDepth + 1)).has_value());
    // Deep enough to overflow the stack if anything recursed on it.
    EXPECT_FALSE(parseJsonWithin(nested(400'000)).has_value());
    EXPECT_EQ(jsonNestingDepth(nested(400'000), 10), 11U);
}

TEST(JsonLimits, RefusesTextThatIsNotJson) {
    // An unclosed object is only one level deep, so it is the parser that refuses it.
    EXPECT_FALSE(parseJsonWithin("{").has_value());
    EXPECT_FALSE(parseJsonWithin("").has_value());
    EXPECT_EQ(parseJsonWithin(R"({"pid": 12})")->at("pid"), 12);
}

}  // namespace
}  // namespace foundation
