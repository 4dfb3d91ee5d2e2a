/*
 * Rounds decimals by scaling up, rounding to a whole number and scaling back.
 */
#include "foundation/rounding.h"

#include <cmath>

namespace foundation {

double roundTo(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

}  // namespace foundation
