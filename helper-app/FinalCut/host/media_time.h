#pragma once

#include <cstdint>

#include "foundation/json.h"

namespace quillery::fcp {

// A time as the host gives it: a value over a timescale, or one of the times that are not a
// number of seconds (invalid, indefinite, the two infinities).
struct MediaTime {
    enum class Kind { numeric, invalid, indefinite, positiveInfinity, negativeInfinity };

    int64_t value = 0;
    int32_t timescale = 0;
    Kind kind = Kind::invalid;

    static MediaTime make(int64_t value, int32_t timescale) {
        return {value, timescale, timescale > 0 ? Kind::numeric : Kind::invalid};
    }
    static MediaTime invalid() { return {}; }
    static MediaTime indefinite() { return {0, 0, Kind::indefinite}; }
    // The nearest value at `timescale` (halves away from zero); a number too large for the
    // value becomes the infinity of its sign and a non-number becomes invalid.
    static MediaTime fromSeconds(double seconds, int32_t timescale);

    // The seconds, NaN for an invalid or indefinite time and the infinity of an infinite one.
    double seconds() const;
};

struct MediaTimeRange {
    MediaTime start;
    MediaTime duration;
};

// The timescale of the times the panel asks the host to move to.
inline constexpr int32_t kPlayheadTimescale = 240000;

// What the page gets for a number: rounded to six decimals (halves away from zero), or null
// when it is not finite.
foundation::Json pageNumber(double value);
// What the page gets for a time: its seconds to the microsecond, or null when they are not
// finite (an invalid or indefinite time).
foundation::Json pageSeconds(const MediaTime& time);

}  // namespace quillery::fcp
