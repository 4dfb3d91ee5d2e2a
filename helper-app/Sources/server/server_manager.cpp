/*
 * Launches the server child and reacts to its exit. start runs the checks, spawns the child and
 * arms a stability timer; the exit comes back to handleTermination, which gives up on a taken
 * port, schedules another start through startAfter, or settles on the status a stop asked for.
 * stopRequested_ tells a wanted exit from a crash, and process_ tells the current child from an
 * older one. The pending start and the stability timer are held as cancellable work, so a stop can
 * call both off.
 */
#include "helper-app/Sources/server/server_manager.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>

#include "helper-app/Sources/path/path_discovery.h"
#include "platform/network/port_probe.h"
#include "platform/process/current_process.h"
#include "platform/process/spawn.h"

namespace quillery::helper {

namespace fs = std::filesystem;

namespace {

// %g drops trailing zeros, so a delay of 1 is logged as "1s" and not as "1.000000s".
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

// An empty provider is replaced by PathDiscovery, so start can call path_ without testing it.
ServerManager::ServerManager(platform::MainQueue& mainQueue, fs::path nodeURL,
                             fs::path serverScriptURL, int port, LogRotator& helperLog,
                             PathProvider path)
    : mainQueue_(mainQueue),
      nodeURL_(std::move(nodeURL)),
      serverScriptURL_(std::move(serverScriptURL)),
      port_(port),
      log_(helperLog),
      path_(path ? std::move(path) : PathProvider([] { return PathDiscovery::loadOrDiscover(); })) {
}

ServerManager::~ServerManager() {
    cancel(resetWorkItem_);
    cancel(pendingStart_);
    if (process_) {
        process_->stopReporting();
    }
}

// Observers run synchronously, inside the caller's own step, and also when the status is the same
// as before.
void ServerManager::setStatus(ServerStatus status) {
    status_ = std::move(status);
    for (const auto& observer : observers_) {
        observer();
    }
}

void ServerManager::cancel(std::shared_ptr<platform::ScheduledWork>& work) {
    if (work) {
        work->cancel();
        work.reset();
    }
}

bool ServerManager::isPortInUse() const {
    return platform::isLoopbackPortTaken(port_);
}

std::optional<std::string> ServerManager::preflightProblem() const {
    if (!platform::isExecutableFile(nodeURL_)) {
        return "node binary not found at " + nodeURL_.string();
    }
    if (!fs::exists(serverScriptURL_)) {
        return "server.js not found at " + serverScriptURL_.string();
    }
    return std::nullopt;
}

std::vector<std::string> ServerManager::childEnvironment(const std::string& path) const {
    std::vector<std::string> environment;
    for (auto& variable : platform::currentEnvironment()) {
        // The inherited copies are dropped so that each of the three names occurs once, with the
        // value set below. Matching includes the equals sign, so a name such as PATHEXT is kept.
        if (!variable.starts_with("PATH=") && !variable.starts_with("PORT=") &&
            !variable.starts_with("QUILLERY_SERVER_TOKEN=")) {
            environment.push_back(std::move(variable));
        }
    }
    environment.push_back("PATH=" + path);
    environment.push_back("PORT=" + std::to_string(port_));
    environment.push_back("QUILLERY_SERVER_TOKEN=" + token_);
    return environment;
}

void ServerManager::start() {
    // Cleared first, so a later crash of the new child leads to a restart and is not taken for the
    // end of an earlier stop.
    stopRequested_ = false;
    if (isPortInUse()) {
        log_.write("Pre-flight: port " + std::to_string(port_) + " in use");
        setStatus(ServerStatus::portInUse());
        return;
    }
    if (auto problem = preflightProblem()) {
        log_.write("Pre-flight: " + *problem);
        setStatus(ServerStatus::preflightFailed(*problem));
        return;
    }
    std::string path;
    try {
        path = path_();
    } catch (const std::exception& error) {
        log_.write(std::string("PathDiscovery failed: ") + error.what() +
                   " \u2014 falling back to default PATH");
        path = kDefaultPath;
    }
    // The tail is emptied before the spawn; an EADDRINUSE left from the previous child would
    // otherwise make this one's exit look like a port conflict.
    output_->stderrTail.clear();

    auto output = output_;
    auto toLog = [output](const char* bytes, size_t n) {
        output->serverLog.writeBytes(std::string(bytes, n));
    };
    auto toLogAndTail = [output](const char* bytes, size_t n) {
        output->serverLog.writeBytes(std::string(bytes, n));
        output->stderrTail.append(std::string(bytes, n));
    };
    // The exit callback must exist before the child does, so it gets an empty holder that is
    // filled once the launch returns. The pointer is weak, so the callback does not itself keep
    // the child alive.
    auto child = std::make_shared<std::weak_ptr<platform::ChildProcess>>();
    auto onExit = lifetime_.guard([this, child](platform::Termination termination) {
        if (auto exited = child->lock()) {
            handleTermination(exited, termination);
        }
    });
    try {
        auto launched = platform::ChildProcess::start(mainQueue_,
                                                      {nodeURL_,
                                                       {serverScriptURL_.string()},
                                                       serverScriptURL_.parent_path(),
                                                       childEnvironment(path)},
                                                      toLog, toLogAndTail, onExit);
        *child = launched;
        process_ = launched;
    } catch (const std::exception& error) {
        // A failed spawn schedules no retry, unlike a crash.
        const std::string message = std::string("spawn failed: ") + error.what();
        log_.write("Pre-flight: " + message);
        setStatus(ServerStatus::preflightFailed(message));
        return;
    }
    setStatus(ServerStatus::running());
    log_.write("Server spawned (pid " + std::to_string(process_->pid()) + ")");
    armResetTimer();
}

void ServerManager::handleTermination(const std::shared_ptr<platform::ChildProcess>& child,
                                      platform::Termination termination) {
    if (child != process_) {
        // A newer child was launched meanwhile; its state is not this exit's to change.
        log_.write("Server exited (pid " + std::to_string(child->pid()) +
                   ") after a newer server was started \u2014 ignored");
        return;
    }
    // An exit within the 60 seconds cancels the reset, so quick crashes keep adding to
    // restartAttempt_.
    cancel(resetWorkItem_);
    const auto tail = output_->stderrTail.snapshot();
    if (tail.find("EADDRINUSE") != std::string::npos) {
        log_.write("Server exited with EADDRINUSE \u2014 abandoning restart loop");
        setStatus(ServerStatus::portInUse());
    } else if (!stopRequested_) {
        // The first crash has n = 0: a delay of 1 second and status restarting(1). The fifth has n
        // = 4, 16 seconds and restarting(5). From the sixth on the status is stuck, yet a start
        // still follows 30 seconds after each crash, since the index is held at 5.
        const int64_t n = restartAttempt_++;
        const double delay = kBackoffSchedule[std::min<int64_t>(n, 5)];
        setStatus(n + 1 <= 5 ? ServerStatus::restarting(n + 1) : ServerStatus::stuck());
        log_.write("Server crashed (exit " + std::to_string(termination.status) +
                   "); restart attempt " + std::to_string(n + 1) + " in " + number(delay) + "s");
        startAfter(delay);
    } else {
        setStatus(stopFinalStatus_);
        stopRequested_ = false;
    }
    process_.reset();
}

void ServerManager::armResetTimer() {
    cancel(resetWorkItem_);
    resetWorkItem_ = mainQueue_.postAfter(kStableSeconds, lifetime_.guard([this] {
        resetWorkItem_.reset();
        if (restartAttempt_ > 0) {
            log_.write("Server stable 60s \u2014 restart counter reset (was " +
                       std::to_string(restartAttempt_) + ")");
            restartAttempt_ = 0;
        }
    }));
}

void ServerManager::stop(const ServerStatus& finalStatus) {
    stopRequested_ = true;
    stopFinalStatus_ = finalStatus;
    cancel(resetWorkItem_);
    // A start still waiting out its delay must not start a server after this stop.
    cancel(pendingStart_);
    // process_ is kept while the child shuts down, so that handleTermination recognises its exit
    // and can publish stopFinalStatus_.
    if (process_ && process_->isRunning()) {
        auto child = process_;
        const pid_t pid = child->pid();
        child->sendSignal(SIGTERM);
        // The closure holds this very child, so a server started within the 2 seconds is not the
        // one killed.
        mainQueue_.postAfter(kKillAfterSeconds, lifetime_.guard([this, child, pid] {
            if (!child->isRunning()) {
                return;
            }
            child->sendSignal(SIGKILL);
            log_.write("SIGKILL sent to pid " + std::to_string(pid) + " (SIGTERM ignored)");
        }));
        setStatus(finalStatus);
        return;
    }
    setStatus(finalStatus);
    process_.reset();
}

void ServerManager::restart() {
    restartAttempt_ = 0;
    log_.write("User-requested restart");
    // stop cancels any pending start, so the new one has to be scheduled after it.
    stop(ServerStatus::stopped());
    startAfter(kRestartDelaySeconds);
}

void ServerManager::startAfter(double seconds) {
    cancel(pendingStart_);
    pendingStart_ = mainQueue_.postAfter(seconds, lifetime_.guard([this] {
        pendingStart_.reset();
        start();
    }));
}

void ServerManager::killForExit() {
    // SIGKILL goes out at once, without the SIGTERM and the 2 seconds' grace of stop, whose
    // delayed step needs a main queue that keeps running.
    if (process_ && process_->isRunning()) {
        process_->sendSignal(SIGKILL);
        log_.write("SIGKILL sent to pid " + std::to_string(process_->pid()) + " (helper exiting)");
    }
}

}  // namespace quillery::helper
