/*
 * Decides on each registry poll whether to start the connector, as a small state machine on the
 * main queue. acReset opens a window for a Resolve launch; maybeAutoConnect then takes each poll
 * through its checks and, when a try is due, goes on to the launch or to the permission request. A
 * launch holds back further tries until handleOutcome receives its result and sets the next time
 * or stops. acNextTry_ and acDeadline_ are main-queue seconds, while acByeAt_ is wall-clock
 * milliseconds.
 */
#include "helper-app/Sources/autoconnect/resolve_auto_connect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "platform/process/current_process.h"

namespace quillery::helper {

namespace {

constexpr const char* kGiveUp =
    "ResolveWatcher: auto-connect off until the next Resolve launch \u2014 ";

double secondsOr(const char* variable, double fallback) {
    const auto value = platform::environmentVariable(variable);
    if (!value || value->empty()) {
        return fallback;
    }
    char* end = nullptr;
    const double seconds = std::strtod(value->c_str(), &end);
    // The whole text must be a number: "3" is taken, while "3s", "0" and "inf" give the fallback.
    return *end == '\0' && std::isfinite(seconds) && seconds > 0 ? seconds : fallback;
}

}  // namespace

ResolveAutoConnect::Delays ResolveAutoConnect::delaysForThisRun() {
    return {secondsOr("QUILLERY_DEV_FIRST_CONNECT_SECONDS", kFirstAttemptSeconds),
            secondsOr("QUILLERY_DEV_AFTER_CLICK_SECONDS", kAfterClickSeconds)};
}

ResolveAutoConnect::ResolveAutoConnect(Environment environment) : env_(std::move(environment)) {}

double ResolveAutoConnect::wallNow() const {
    return env_.wallClock();
}

// Example for acByeAt_: a launch seen at queue time 47, with the queue now at 50 and the wall
// clock at 1000 s, gives (1000 - 3) * 1000 = 997000.
void ResolveAutoConnect::acReset(double now) {
    acNextTry_ = now + env_.delays.firstAttempt;
    acDeadline_ = now + kWindowSeconds;
    acClicks_ = 0;
    acInFlight_ = false;
    acLastOutcome_.clear();
    acStopped_ = false;
    // The launch moment on the wall clock: goodbyes older than the launch are not acted upon.
    acByeAt_ = (wallNow() - (env_.mainQueue.now() - now)) * 1000;
}

void ResolveAutoConnect::maybeAutoConnect(const std::optional<foundation::Json>& registry) {
    if (!env_.enabled()) {
        return;
    }
    if (!env_.resolveRunning() || !registry || !registry->is_object()) {
        return;
    }
    if (acStopped_ || acInFlight_) {
        return;
    }
    // A bridge object means the connector is registered; a goodbye beside it is not looked at in
    // this poll.
    const auto bridge = registry->find("bridge");
    if (bridge != registry->end() && bridge->is_object()) {
        return;
    }
    const double now = env_.mainQueue.now();
    // Comes before the time check because an "updated" goodbye moves acNextTry_, which then ends
    // this poll.
    if (applyGoodbye(*registry, now)) {
        return;
    }
    if (now < acNextTry_) {
        return;
    }
    // A mark that cannot be looked at counts as removed, as if the connector had started: the
    // registry, not the mark, then tells whether it did.
    std::error_code unknown;
    // The connector removes the mark when it starts, so one still there after a click means
    // nothing launched. That click is taken back, which leaves the deadline rather than kMaxClicks
    // to end such tries.
    if (acClicks_ > 0 && std::filesystem::exists(autoMarkURL(), unknown)) {
        --acClicks_;
        if (acLastOutcome_ != "clicked-nothing") {
            env_.log.write(
                "ResolveWatcher: connect (auto-connect) \u2192 clicked, nothing launched (no "
                "project open yet?) \u2014 trying again");
        }
        acLastOutcome_ = "clicked-nothing";
    }
    if (env_.starter.launcher().isAllowed()) {
        attempt(now);
    } else {
        askForPermission(now);
    }
}

bool ResolveAutoConnect::applyGoodbye(const foundation::Json& registry, double now) {
    const auto bye = registry.find("lastBye");
    if (bye == registry.end() || !bye->is_object()) {
        return false;
    }
    const auto at = bye->find("at");
    if (at == bye->end() || !at->is_number() || at->get<double>() <= acByeAt_) {
        return false;
    }
    // Remembered so that later polls carrying the same goodbye do not act on it again.
    acByeAt_ = at->get<double>();
    const auto reasonField = bye->find("reason");
    const std::string reason = reasonField != bye->end() && reasonField->is_string()
                                   ? reasonField->get<std::string>()
                                   : "";
    if (reason == "user") {
        acStopped_ = true;
        env_.log.write(std::string(kGiveUp) + "the connector's Disconnect");
        return true;
    }
    if (reason == "updated") {
        acClicks_ = 0;
        acDeadline_ = now + kWindowSeconds;
        acNextTry_ = now + kAfterUpdateSeconds;
    }
    return false;
}

void ResolveAutoConnect::attempt(double now) {
    if (now > acDeadline_) {
        giveUp(
            "no Quillery entry in Workspace \u203a Scripts within 10 min (restart Resolve once "
            "if it was just installed)");
        return;
    }
    // With the default waits and immediate outcomes, clicks at 12, 32 and 52 s after the launch
    // that bring no bridge lead to giving up at the first poll from 72 s on.
    if (acClicks_ >= kMaxClicks) {
        giveUp(std::to_string(acClicks_) +
               " picks and no connector registered (see resolve-connector.log)");
        return;
    }
    acInFlight_ = true;
    // Must precede the launch: a mark written after the connector started would stay and make a
    // good click look like a failed one.
    writeAutoMark(env_.log, wallNow());
    // The starter is told not to log, since handleOutcome writes the line just when the outcome
    // changes.
    env_.starter.connectInResolve(
        "auto-connect", false,
        lifetime_.guard([this](const std::string& outcome, const std::string& line) {
            handleOutcome(outcome, line);
        }));
}

void ResolveAutoConnect::askForPermission(double now) {
    auto& launcher = env_.starter.launcher();
    if (!accessibilityPromptShown_) {
        accessibilityPromptShown_ = true;
        launcher.askForPermission();
        env_.log.write("ResolveWatcher: auto-connect needs " + launcher.permissionName() +
                       " \u2014 asked (" + launcher.permissionPlace() + ")");
    }
    acNextTry_ = now + kRetrySeconds;
    // Waiting for the permission does not use up the window.
    acDeadline_ = std::max(acDeadline_, now + kWindowSeconds);
}

void ResolveAutoConnect::handleOutcome(const std::string& outcome, const std::string& line) {
    acInFlight_ = false;
    if (outcome != acLastOutcome_) {
        env_.log.write(line);
    }
    acLastOutcome_ = outcome;
    const double now = env_.mainQueue.now();
    if (outcome == "clicked") {
        ++acClicks_;
        acNextTry_ = now + env_.delays.afterClick;
    } else if (outcome == "no-resolve" || outcome == "no-menu" || outcome == "no-item") {
        // The deadline stays put, so a menu entry that never appears ends in giving up.
        acNextTry_ = now + kNotReadySeconds;
    } else if (env_.starter.launcher().isRefusal(outcome)) {
        acStopped_ = true;
        env_.log.write(std::string(kGiveUp) + outcome);
    } else {
        // Other failures push the deadline on: one at 590 s with a deadline of 600 s moves it to
        // 1190 s.
        acNextTry_ = now + kRetrySeconds;
        acDeadline_ = std::max(acDeadline_, now + kWindowSeconds);
    }
}

void ResolveAutoConnect::giveUp(const std::string& reason) {
    acStopped_ = true;
    env_.log.write(std::string(kGiveUp) + reason);
}

}  // namespace quillery::helper
