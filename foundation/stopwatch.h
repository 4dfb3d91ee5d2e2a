#pragma once

#include <chrono>

namespace foundation {

// Seconds of the monotonic clock since `start`.
inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace foundation
