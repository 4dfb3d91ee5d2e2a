/*
 * Draws one progress line that overwrites itself on a terminal, and chooses between that line and
 * JSON lines for a command. A report updates the current stage under the lock, then redraws unless
 * the last drawing is too recent; the time left comes from the stage's own rate, the elapsed time
 * from the object's construction. Finishing erases the line and can be repeated harmlessly, so the
 * command may call it after each input and again on destruction.
 */
#include "transcribe-cli/progress/terminal_progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/files/descriptor_writes.h"
#include "platform/process/current_process.h"

namespace quillery {
namespace {

constexpr std::chrono::milliseconds kRedrawPeriod{100};
constexpr int kBarWidth = 24;
// Back to the line's start, and clear what is left of it.
constexpr const char* kReturn = "\r";
constexpr const char* kClearToEnd = "\x1b[K";

std::string clockTime(std::chrono::milliseconds time) {
    // Negative times show as 0:00. Otherwise 65 s gives 1:05, and 3725 s gives 1:02:05.
    const long long seconds = std::max<long long>(time.count(), 0) / 1000;
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    }
    return text;
}

// The terminal line is a courtesy: what cannot be written is dropped.
void writeToStandardError(const std::string& text) {
    platform::writeToStandardError(text);
}

}  // namespace

// started_ calls clock_, so clock_ must stay declared before it in the class: members are
// initialised in declaration order.
TerminalProgress::TerminalProgress(Clock clock, Sink sink)
    : clock_(clock ? std::move(clock) : Clock(std::chrono::steady_clock::now)),
      sink_(sink ? std::move(sink) : Sink(writeToStandardError)),
      started_(clock_()) {}

std::string TerminalProgress::format(const std::string& stage, double fraction,
                                     std::chrono::milliseconds elapsed,
                                     std::optional<std::chrono::milliseconds> left) {
    const double f = clampedFraction(fraction);
    // Rounded down, so the bar is full and the percentage 100 only at completion: 0.999 gives 23
    // of 24 marks and 99%.
    const int filled = static_cast<int>(std::floor(f * kBarWidth));
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(std::floor(f * 100)));
    char name[16];
    // Cut or padded to nine columns, the length of "recognize", so the bar does not shift between
    // stages.
    std::snprintf(name, sizeof name, "%-9s", stage.substr(0, 9).c_str());
    std::string line(name);
    line.append(" [")
        .append(static_cast<size_t>(filled), '#')
        .append(static_cast<size_t>(kBarWidth - filled), '.')
        .append("] ")
        .append(percent)
        .append("  ")
        .append(clockTime(elapsed))
        .append(" elapsed  ")
        .append(left ? clockTime(*left) : "-:--")
        .append(" left");
    return line;
}

void TerminalProgress::report(const std::string& stage, double fraction) {
    const double f = clampedFraction(fraction);
    const auto now = clock_();
    foundation::MutexLock guard(lock_);
    // A new stage, or the same stage begun again for the next input, has a rate of its own.
    if (!stage_ || stage_->name != stage || f < stage_->lastFraction) {
        stage_ = Stage{stage, f, now, f};
    }
    // Updated even when nothing is drawn, so that a step back is measured against the latest
    // report and not the latest drawing.
    stage_->lastFraction = f;
    if (drawnAt_ && now - *drawnAt_ < kRedrawPeriod) {
        return;
    }
    std::optional<std::chrono::milliseconds> left;
    const auto inStage =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - stage_->firstAt);
    // Needs movement and elapsed time, else the rate would be zero or divide by zero. From 0.2 to
    // 0.5 in 3000 ms the rate is 0.0001 per ms, and the remaining 0.5 takes 5000 ms.
    if (f > stage_->firstFraction && inStage.count() > 0) {
        const double rate = (f - stage_->firstFraction) / static_cast<double>(inStage.count());
        left = std::chrono::milliseconds(std::llround((1 - f) / rate));
    }
    drawnAt_ = now;
    std::string text(kReturn);
    text.append(format(stage, f,
                       std::chrono::duration_cast<std::chrono::milliseconds>(now - started_), left))
        .append(kClearToEnd);
    sink_(text);
}

void TerminalProgress::finish() {
    foundation::MutexLock guard(lock_);
    if (drawnAt_) {
        sink_(std::string(kReturn).append(kClearToEnd));
        // With no drawing on record, another finish writes nothing and the next report is drawn
        // without waiting for the redraw period.
        drawnAt_.reset();
    }
}

// With the progress flag off, lines_ is disabled and drops its reports, so a quiet run needs no
// further case.
CommandProgress::CommandProgress(const CommandLine& line) : lines_(line.flag(kProgressFlag)) {
    if (!line.flag(kProgressFlag) && !line.flag(kQuietFlag) &&
        platform::standardErrorIsTerminal()) {
        terminal_ = std::make_unique<TerminalProgress>();
    }
}

CommandProgress::~CommandProgress() {
    // Covers exits by exception, where the line would otherwise stay on the terminal.
    finish();
}

StageProgress CommandProgress::callback() {
    if (terminal_) {
        // Both kinds of callback point into this object, so it must outlive the work that reports
        // to it.
        return [this](const std::string& stage, double fraction) {
            terminal_->report(stage, fraction);
        };
    }
    return lines_.callback();
}

void CommandProgress::finish() {
    if (terminal_) {
        terminal_->finish();
    }
}

}  // namespace quillery
