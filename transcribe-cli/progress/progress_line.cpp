/*
 * Thins out a stream of progress reports and writes the notable ones as JSON lines. Each report is
 * clamped, then compared under a lock with the last line written for the same stage, and either
 * dropped or recorded and sent to the sink.
 */
#include "transcribe-cli/progress/progress_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/files/descriptor_writes.h"

namespace quillery {
namespace {

constexpr double kSmallestChange = 0.01;
constexpr std::chrono::milliseconds kQuietPeriod{500};

// Progress is only a courtesy: a line that cannot be written is dropped.
void writeToStandardError(const std::string& line) {
    platform::writeToStandardError(line);
}

}  // namespace

double clampedFraction(double fraction) {
    // Infinity becomes 1 and minus infinity 0, so the result always lies between 0 and 1.
    const double f = std::isnan(fraction) ? 1.0 : std::min(fraction, 1.0);
    return f < 0 ? 0.0 : f;
}

ProgressLine::ProgressLine(bool enabled, Clock clock, Sink sink)
    : enabled_(enabled),
      clock_(clock ? std::move(clock) : Clock(std::chrono::steady_clock::now)),
      sink_(sink ? std::move(sink) : Sink(writeToStandardError)) {}

std::string ProgressLine::format(const std::string& stage, double fraction) {
    char number[16];
    std::snprintf(number, sizeof number, "%.3f", fraction);
    // The stage is inserted without escaping, so it has to be a plain word such as align.
    return "{\"progress\":{\"stage\":\"" + stage + "\",\"fraction\":" + number + "}}\n";
}

void ProgressLine::report(const std::string& stage, double fraction) {
    if (!enabled_) {
        return;
    }
    const double f = clampedFraction(fraction);
    const auto now = clock_();
    foundation::MutexLock guard(lock_);
    if (auto found = last_.find(stage); found != last_.end()) {
        const Written& previous = found->second;
        const bool alreadyComplete = previous.fraction >= 1 && f >= 1;
        // After 0.500, a report of 0.505 is dropped at 200 ms but written at 600 ms. Completion
        // passes at once, but only the first time in a row.
        const bool tooSmallTooSoon = f < 1 && std::abs(f - previous.fraction) < kSmallestChange &&
                                     now - previous.at < kQuietPeriod;
        if (alreadyComplete || tooSmallTooSoon) {
            return;
        }
    }
    // Only written reports are remembered, so small steps add up: 0.500, 0.504, 0.508, 0.512
    // writes the last one, 0.012 above the first.
    last_[stage] = {f, now};
    sink_(format(stage, f));
}

StageProgress ProgressLine::callback() {
    return [this](const std::string& stage, double fraction) { report(stage, fraction); };
}

}  // namespace quillery
