/*
 * Checks the conversions between MediaTime and seconds in both directions: rounded seconds or null
 * for the page, and a whole value at a timescale from a double. Both tests are tables that include
 * the times which are not numbers.
 */
#include "helper-app/FinalCut/host/media_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using quillery::fcp::MediaTime;
using quillery::fcp::pageSeconds;
using Json = foundation::Json;

TEST(MediaTimeTest, PageSecondsAreRoundedToTheMicrosecondOrNull) {
    struct Case {
        MediaTime time;
        Json expected;
    };
    // 5 / 2,000,000 is 2.5 microseconds, an exact half, and becomes 3; the negative twin becomes
    // -3. Every kind that is not numeric gives null.
    const Case cases[] = {
        {MediaTime::make(1, 3), 0.333333},
        {MediaTime::make(2, 3), 0.666667},
        {MediaTime::make(5, 2'000'000), 0.000003},    // a half goes away from zero
        {MediaTime::make(-5, 2'000'000), -0.000003},  // on both sides
        {MediaTime::make(0, 240000), 0.0},
        {MediaTime::make(90, 24), 3.75},
        {MediaTime::make(1, 0), nullptr},  // no timescale: not a time
        {MediaTime::invalid(), nullptr},
        {MediaTime::indefinite(), nullptr},
        {MediaTime{0, 1, MediaTime::Kind::positiveInfinity}, nullptr},
        {MediaTime{0, 1, MediaTime::Kind::negativeInfinity}, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pageSeconds(c.time), c.expected) << c.time.value << "/" << c.time.timescale;
    }
}

TEST(MediaTimeTest, SecondsBecomeTheNearestValueAtTheTimescale) {
    struct Case {
        double seconds;
        MediaTime::Kind kind;
        int64_t value;
    };
    // At 240000 units a second, 12.5 s is 3,000,000 and a third is 80000, while 1e-9 s is 0.00024
    // units and rounds to 0. Seconds too large for a 64-bit value become an infinity of the same
    // sign, and NaN becomes invalid.
    const Case cases[] = {
        {0, MediaTime::Kind::numeric, 0},
        {12.5, MediaTime::Kind::numeric, 3'000'000},
        {1.0 / 3, MediaTime::Kind::numeric, 80000},
        {1e-9, MediaTime::Kind::numeric, 0},
        {1e300, MediaTime::Kind::positiveInfinity, 0},
        {-1e300, MediaTime::Kind::negativeInfinity, 0},
        {std::numeric_limits<double>::quiet_NaN(), MediaTime::Kind::invalid, 0},
    };
    for (const auto& c : cases) {
        const auto time = MediaTime::fromSeconds(c.seconds, quillery::fcp::kPlayheadTimescale);
        EXPECT_EQ(time.kind, c.kind) << c.seconds;
        EXPECT_EQ(time.value, c.value) << c.seconds;
    }
    // The overflow survives the way back: it reads as infinity, not as the stored value 0.
    EXPECT_EQ(MediaTime::fromSeconds(1e300, 240000).seconds(),
              std::numeric_limits<double>::infinity());
}

}  // namespace
