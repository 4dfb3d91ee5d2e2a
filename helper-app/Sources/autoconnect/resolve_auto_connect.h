#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/json.h"
#include "foundation/lifetime.h"
#include "helper-app/Sources/autoconnect/connect_in_resolve.h"
#include "helper-app/Sources/logging/log_rotator.h"
#include "platform/mainqueue/main_queue.h"

namespace quillery::helper {

// Starts the connector inside Resolve by itself after Resolve launches: after every registry
// poll it decides whether to start it now, wait, or give up until the next launch. Main thread.
class ResolveAutoConnect {
  public:
    static constexpr double kFirstAttemptSeconds = 12;
    static constexpr double kWindowSeconds = 600;
    static constexpr double kAfterUpdateSeconds = 1;
    static constexpr double kAfterClickSeconds = 20;
    static constexpr double kNotReadySeconds = 5;
    static constexpr double kRetrySeconds = 15;
    static constexpr int kMaxClicks = 3;

    // The waits a test of the whole helper shortens; everywhere else they are the constants.
    struct Delays {
        double firstAttempt = kFirstAttemptSeconds;
        double afterClick = kAfterClickSeconds;
    };
    // The constants, or the shorter waits a test names in QUILLERY_DEV_FIRST_CONNECT_SECONDS and
    // QUILLERY_DEV_AFTER_CLICK_SECONDS (a value that is not a positive number names none).
    static Delays delaysForThisRun();

    struct Environment {
        platform::MainQueue& mainQueue;
        ResolveConnectorStarter& starter;
        LogRotator& log;
        // The user's switch, read on every poll.
        std::function<bool()> enabled;
        // Resolve runs (its launch has been seen).
        std::function<bool()> resolveRunning;
        // Seconds since 1970, for the mark and the connector's goodbye times.
        std::function<double()> wallClock;
        Delays delays = {};
    };

    explicit ResolveAutoConnect(Environment environment);

    // Resolve was seen to launch at `now` (main-queue time).
    void acReset(double now);
    // After every completed poll, with the registry object or none when the poll failed.
    void maybeAutoConnect(const std::optional<foundation::Json>& registry);

    bool isStopped() const { return acStopped_; }
    bool isInFlight() const { return acInFlight_; }
    int clicks() const { return acClicks_; }

  private:
    // What a goodbye of the connector asks for; true when the call must end.
    bool applyGoodbye(const foundation::Json& registry, double now);
    void attempt(double now);
    void askForPermission(double now);
    void handleOutcome(const std::string& outcome, const std::string& line);
    void giveUp(const std::string& reason);
    double wallNow() const;

    Environment env_;
    double acNextTry_ = 0;
    double acDeadline_ = 0;
    int acClicks_ = 0;
    bool acInFlight_ = false;
    std::string acLastOutcome_;
    bool acStopped_ = false;
    double acByeAt_ = 0;
    // The permission prompt is shown once per helper run; this object lives for the run.
    bool accessibilityPromptShown_ = false;
    foundation::Lifetime lifetime_;
};

}  // namespace quillery::helper
