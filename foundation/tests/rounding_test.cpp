/*
 * Checks rounding of halves with both signs, of values just below a half, and of a value that
 * needs no rounding.
 */
#include "foundation/rounding.h"

#include <gtest/gtest.h>

namespace {

struct RoundingCase {
    double value;
    int decimals;
    double expected;
};

TEST(RoundTo, HalvesGoAwayFromZero) {
    // 0.125 to 2 places scales to 12.5, rounds to 13 and comes back as 0.13.
    const RoundingCase cases[] = {
        {0.0005, 3, 0.001},  {-0.0005, 3, -0.001}, {2.5, 0, 3.0},       {-2.5, 0, -3.0},
        {1.23449, 3, 1.234}, {1.2345, 3, 1.235},   {-0.00004, 4, -0.0}, {0.00005, 4, 0.0001},
        {0.125, 2, 0.13},    {7.0, 3, 7.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(foundation::roundTo(c.value, c.decimals), c.expected)
            << c.value << " to " << c.decimals;
    }
}

}  // namespace
