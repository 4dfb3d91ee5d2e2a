#pragma once

namespace foundation {

// Rounds to `decimals` places with halves away from zero, in double precision: the value times
// 10^decimals rounded to the nearest integer, divided by 10^decimals.
double roundTo(double value, int decimals);

}  // namespace foundation
