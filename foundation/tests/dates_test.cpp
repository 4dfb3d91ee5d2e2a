/*
 * Checks the date writer and reader against fixed instants, taking the edge dates through both
 * directions, and lists texts that the reader must refuse.
 */
#include "foundation/dates.h"

#include <gtest/gtest.h>

using namespace std::chrono;

namespace {

TEST(ISO8601, WritesUTCWithOrWithoutMilliseconds) {
    // This count of seconds is 14:05:09 UTC on 7 March 2025; the reading test below uses the same
    // instant.
    const auto t = system_clock::from_time_t(1741356309) + milliseconds(123);
    EXPECT_EQ(foundation::iso8601(t, true), "2025-03-07T14:05:09.123Z");
    EXPECT_EQ(foundation::iso8601(t, false), "2025-03-07T14:05:09Z");
}

TEST(ISO8601, WritesDatesAcrossLeapDaysAndBeforeTheEpoch) {
    struct Case {
        foundation::SystemTime time;
        const char* text;
    };
    // 2024 has a leap day, while 2100, divisible by 100 but not by 400, has none. The last case
    // has a negative remainder, which the writer must turn into 500 ms of the second before.
    for (const auto& c : {
             Case{sys_days(2024y / February / 29d) + hours(23) + minutes(59) + seconds(59),
                  "2024-02-29T23:59:59.000Z"},
             Case{sys_days(2100y / March / 1d), "2100-03-01T00:00:00.000Z"},
             Case{system_clock::from_time_t(0) - milliseconds(500), "1969-12-31T23:59:59.500Z"},
         }) {
        EXPECT_EQ(foundation::iso8601(c.time, true), c.text);
        EXPECT_EQ(foundation::parseISO8601(c.text), c.time) << c.text;
    }
    // A day past the month's end counts on into the next month.
    EXPECT_EQ(foundation::parseISO8601("2023-02-30T00:00:00Z"), sys_days(2023y / March / 2d));
}

TEST(ISO8601, ReadsZuluOffsetsAndFractionsAndRejectsTheRest) {
    const auto expected = system_clock::from_time_t(1741356309);
    EXPECT_EQ(foundation::parseISO8601("2025-03-07T14:05:09Z"), expected);
    EXPECT_EQ(foundation::parseISO8601("2025-03-07T16:05:09+02:00"), expected);
    EXPECT_EQ(foundation::parseISO8601("2025-03-07T14:05:09.5Z"), expected + milliseconds(500));
    // In turn: empty, no time, no zone, month 13, no date at all, and text left over after the
    // zone.
    for (const char* bad : {"", "2025-03-07", "2025-03-07T14:05:09", "2025-13-07T14:05:09Z",
                            "yesterday", "2025-03-07T14:05:09Zjunk"}) {
        EXPECT_FALSE(foundation::parseISO8601(bad)) << bad;
    }
}

}  // namespace
