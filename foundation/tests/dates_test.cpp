#include "foundation/dates.h"

#include <gtest/gtest.h>

using namespace std::chrono;

namespace {

TEST(ISO8601, WritesUTCWithOrWithoutMilliseconds) {
    const auto t = system_clock::from_time_t(1741356309) + milliseconds(123);
    EXPECT_EQ(foundation::iso8601(t, true), "2025-03-07T14:05:09.123Z");
    EXPECT_EQ(foundation::iso8601(t, false), "2025-03-07T14:05:09Z");
}

TEST(ISO8601, ReadsZuluOffsetsAndFractionsAndRejectsTheRest) {
    const auto expected = system_clock::from_time_t(1741356309);
    EXPECT_EQ(foundation::parseISO8601("2025-03-07T14:05:09Z"), expected);
    EXPECT_EQ(foundation::parseISO8601("2025-03-07T16:05:09+02:00"), expected);
    EXPECT_EQ(foundation::parseISO8601("2025-03-07T14:05:09.5Z"), expected + milliseconds(500));
    for (const char* bad : {"", "2025-03-07", "2025-03-07T14:05:09", "2025-13-07T14:05:09Z",
                            "yesterday", "2025-03-07T14:05:09Zjunk"}) {
        EXPECT_FALSE(foundation::parseISO8601(bad)) << bad;
    }
}

}  // namespace
