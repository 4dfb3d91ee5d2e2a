#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/mutex.h"
#include "transcribe-cli/frame/command_line.h"
#include "transcribe-cli/progress/progress_line.h"

namespace quillery {

// One line on a terminal that a person reads: the stage, a bar, the percentage, the time
// elapsed and the time left at the stage's rate so far. Redrawn in place at most ten times a
// second and erased by `finish`. Safe to call from any thread.
class TerminalProgress {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Sink = std::function<void(const std::string& text)>;

    // By default the clock is the steady clock and the line goes to standard error.
    explicit TerminalProgress(Clock clock = {}, Sink sink = {});

    void report(const std::string& stage, double fraction) EXCLUDES(lock_);

    // Erases the line, when one was drawn, so that what follows starts on a clean line.
    void finish() EXCLUDES(lock_);

    // The line's text for a stage at a fraction, without the carriage return; `left` is
    // unknown until the stage has moved.
    static std::string format(const std::string& stage, double fraction,
                              std::chrono::milliseconds elapsed,
                              std::optional<std::chrono::milliseconds> left);

  private:
    struct Stage {
        std::string name;
        double firstFraction = 0;
        std::chrono::steady_clock::time_point firstAt;
        double lastFraction = 0;
    };

    Clock clock_;
    Sink sink_;
    const std::chrono::steady_clock::time_point started_;
    foundation::Mutex lock_;
    std::optional<Stage> stage_ GUARDED_BY(lock_);
    std::optional<std::chrono::steady_clock::time_point> drawnAt_ GUARDED_BY(lock_);
};

// The progress of a `transcribe` or `align` run: JSON lines with `--progress`, else the
// terminal line when standard error is a terminal and `--quiet` is not given, else nothing.
class CommandProgress {
  public:
    explicit CommandProgress(const CommandLine& line);
    ~CommandProgress();
    CommandProgress(const CommandProgress&) = delete;
    CommandProgress& operator=(const CommandProgress&) = delete;

    StageProgress callback();
    // Erases the terminal line; called before the result or a failure message is written.
    void finish();

  private:
    ProgressLine lines_;
    std::unique_ptr<TerminalProgress> terminal_;
};

}  // namespace quillery
