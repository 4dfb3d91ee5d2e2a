/*
 * Converts between system clock times and ISO 8601 text in UTC. Writing splits the time since the
 * epoch into whole seconds and a millisecond remainder, then takes the calendar fields from the
 * whole seconds. Reading goes from left to right: a date and time of exactly 19 characters, an
 * optional fraction, then a zone that must use up the rest. The field ranges are checked last,
 * before the calendar arithmetic.
 */
#include "foundation/dates.h"

#include <cctype>
#include <cstdio>

namespace foundation {

std::string iso8601(SystemTime time, bool milliseconds) {
    using namespace std::chrono;
    const auto since = time.time_since_epoch();
    auto seconds = duration_cast<std::chrono::seconds>(since);
    auto millis = duration_cast<std::chrono::milliseconds>(since - seconds).count();
    // The casts truncate towards zero, so a time before the epoch can leave a negative remainder.
    // 500 ms before it gives 0 s and -500 ms, which becomes -1 s and 500 ms, written as
    // 23:59:59.500.
    if (millis < 0) {
        millis += 1000;
        seconds -= std::chrono::seconds(1);
    }
    // The calendar of <chrono>: pure arithmetic, no call into the C library's time zones.
    const sys_seconds whole(seconds);
    const auto day = floor<days>(whole);
    const year_month_day date(day);
    const hh_mm_ss clock(whole - day);
    char text[40];
    const int n = std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
        static_cast<int>(clock.seconds().count()));
    if (milliseconds) {
        std::snprintf(text + n, sizeof text - static_cast<size_t>(n), ".%03dZ",
                      static_cast<int>(millis));
    } else {
        std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "Z");
    }
    return text;
}

std::optional<SystemTime> parseISO8601(const std::string& text) {
    struct {
        int year, month, day, hour, minute, second;
    } parts{};
    int consumed = 0;
    // The %n does not count towards the 6 fields. It stores how far the scan got, so
    // "2025-3-7T14:05:09", which stops at 17, is refused.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &parts.year, &parts.month,
                    &parts.day, &parts.hour, &parts.minute, &parts.second, &consumed) != 6 ||
        consumed != 19) {
        return std::nullopt;
    }
    size_t at = 19;
    double fraction = 0;
    if (at < text.size() && text[at] == '.') {
        size_t end = at + 1;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
            ++end;
        }
        if (end == at + 1) {
            return std::nullopt;
        }
        // The slice starts at the dot, so ".5" is read as "0.5".
        fraction = std::stod(std::string("0").append(text, at, end - at));
        at = end;
    }
    long offset = 0;
    if (text.substr(at) == "Z") {
        offset = 0;
    } else if (text.size() == at + 6 && (text[at] == '+' || text[at] == '-') &&
               text[at + 3] == ':') {
        int hours = 0, minutes = 0;
        if (std::sscanf(text.c_str() + at + 1, "%2d:%2d", &hours, &minutes) != 2) {
            return std::nullopt;
        }
        // "+02:00" gives 7200 seconds. The offset is subtracted below, because local time ahead of
        // UTC means an earlier UTC hour: 16:05:09+02:00 is 14:05:09Z.
        offset = (text[at] == '+' ? 1 : -1) * (hours * 3600L + minutes * 60L);
    } else {
        return std::nullopt;
    }
    // A second of 60 is let through for leap seconds, and the sum below carries it into the next
    // minute.
    if (parts.month < 1 || parts.month > 12 || parts.day < 1 || parts.day > 31 || parts.hour > 23 ||
        parts.minute > 59 || parts.second > 60) {
        return std::nullopt;
    }
    // A day past the month's end counts on into the next month, as the C library's timegm does.
    using namespace std::chrono;
    const sys_days first = year(parts.year) / month(static_cast<unsigned>(parts.month)) / 1d;
    const sys_days day = first + days(parts.day - 1);
    const sys_seconds utc =
        day + hours(parts.hour) + minutes(parts.minute) + seconds(parts.second) - seconds(offset);
    return time_point_cast<system_clock::duration>(utc) +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(
               std::chrono::duration<double>(fraction));
}

}  // namespace foundation
