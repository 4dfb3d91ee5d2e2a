#include "foundation/dates.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace foundation {

std::string iso8601(SystemTime time, bool milliseconds) {
    using namespace std::chrono;
    const auto since = time.time_since_epoch();
    auto seconds = duration_cast<std::chrono::seconds>(since);
    auto millis = duration_cast<std::chrono::milliseconds>(since - seconds).count();
    if (millis < 0) {
        millis += 1000;
        seconds -= std::chrono::seconds(1);
    }
    const std::time_t t = static_cast<std::time_t>(seconds.count());
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[40];
    const int n =
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", utc.tm_year + 1900,
                      utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    if (milliseconds) {
        std::snprintf(text + n, sizeof text - static_cast<size_t>(n), ".%03dZ",
                      static_cast<int>(millis));
    } else {
        std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "Z");
    }
    return text;
}

std::optional<SystemTime> parseISO8601(const std::string& text) {
    std::tm parts{};
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &parts.tm_year, &parts.tm_mon,
                    &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &consumed) != 6 ||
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
        offset = (text[at] == '+' ? 1 : -1) * (hours * 3600L + minutes * 60L);
    } else {
        return std::nullopt;
    }
    if (parts.tm_mon < 1 || parts.tm_mon > 12 || parts.tm_mday < 1 || parts.tm_mday > 31 ||
        parts.tm_hour > 23 || parts.tm_min > 59 || parts.tm_sec > 60) {
        return std::nullopt;
    }
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    const std::time_t utc = timegm(&parts) - offset;
    return std::chrono::system_clock::from_time_t(utc) +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(
               std::chrono::duration<double>(fraction));
}

}  // namespace foundation
