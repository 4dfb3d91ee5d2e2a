#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>

#include "foundation/mutex.h"

namespace quillery {

// The progress callback every long stage takes: a stage name and its completed fraction.
using StageProgress = std::function<void(const std::string& stage, double fraction)>;

// A reported fraction as every progress display shows it: at most 1 (a fraction that is not a
// number counts as 1), at least 0.
double clampedFraction(double fraction);

// Writes one compact JSON line per notable change of a stage's fraction to standard error,
// dropping changes under a hundredth within half a second. Safe to call from any thread.
class ProgressLine {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Sink = std::function<void(const std::string& line)>;

    // By default the clock is the steady clock and lines go to standard error, one write each.
    explicit ProgressLine(bool enabled, Clock clock = {}, Sink sink = {});

    void report(const std::string& stage, double fraction) EXCLUDES(lock_);

    // `report` as a callback.
    StageProgress callback();

    // The line for a stage and a clamped fraction, line feed included.
    static std::string format(const std::string& stage, double fraction);

  private:
    struct Written {
        double fraction;
        std::chrono::steady_clock::time_point at;
    };

    const bool enabled_;
    Clock clock_;
    Sink sink_;
    foundation::Mutex lock_;
    std::map<std::string, Written> last_ GUARDED_BY(lock_);
};

}  // namespace quillery
