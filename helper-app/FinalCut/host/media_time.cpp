/*
 * Converts between the host's value-over-timescale times and plain seconds, and turns seconds into
 * the JSON the page gets. A time without a finite number passes through `seconds()` as NaN or an
 * infinity, and the page functions turn that into null.
 */
#include "helper-app/FinalCut/host/media_time.h"

#include <cmath>
#include <limits>

#include "foundation/rounding.h"

namespace quillery::fcp {

MediaTime MediaTime::fromSeconds(double seconds, int32_t timescale) {
    if (std::isnan(seconds) || timescale <= 0) {
        return invalid();
    }
    const double value = std::round(seconds * timescale);
    // 2^63 is exactly representable; every double below it fits in the value.
    constexpr double kLimit = 9223372036854775808.0;
    // Checked before the cast, because converting a double outside the int64_t range is undefined.
    // 2^63 itself is already too large, while -2^63 still fits.
    if (value >= kLimit) {
        return {0, timescale, Kind::positiveInfinity};
    }
    if (value < -kLimit) {
        return {0, timescale, Kind::negativeInfinity};
    }
    return make(static_cast<int64_t>(value), timescale);
}

double MediaTime::seconds() const {
    switch (kind) {
        case Kind::numeric:
            return static_cast<double>(value) / timescale;
        case Kind::positiveInfinity:
            return std::numeric_limits<double>::infinity();
        case Kind::negativeInfinity:
            return -std::numeric_limits<double>::infinity();
        case Kind::invalid:
        case Kind::indefinite:
            break;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

foundation::Json pageNumber(double value) {
    if (!std::isfinite(value)) {
        return nullptr;
    }
    // A third of a second becomes 0.333333.
    const double rounded = foundation::roundTo(value, 6);
    return std::isfinite(rounded) ? foundation::Json(rounded) : foundation::Json(nullptr);
}

foundation::Json pageSeconds(const MediaTime& time) {
    return pageNumber(time.seconds());
}

}  // namespace quillery::fcp
