/*
 * Runs each start of the connector away from the main thread and carries its result back.
 * connectInResolve wraps the launch in a task for background_, which by default gives it a thread
 * kept in attempts_; the outcome then returns to the completion through the main queue. Finished
 * threads leave their ids in finished_ and the next start joins them, with mutex_ guarding both
 * lists. The free functions write the mark that an automatic attempt leaves before it launches.
 */
#include "helper-app/Sources/autoconnect/connect_in_resolve.h"

#include <algorithm>
#include <charconv>

#include "contracts/local_server.h"
#include "platform/files/atomic_file.h"
#include "platform/files/folders.h"

namespace quillery::helper {

namespace fs = std::filesystem;

// With a background passed in, attempts_ stays empty and waitForAttempts has nothing to wait for.
ResolveConnectorStarter::ResolveConnectorStarter(
    platform::MainQueue& mainQueue, std::shared_ptr<platform::ConnectorLauncher> launcher,
    LogRotator& log, Background background)
    : mainQueue_(mainQueue),
      launcher_(std::move(launcher)),
      log_(log),
      background_(background ? std::move(background)
                             : Background([this](std::function<void()> task) {
                                   runOnOwnThread(std::move(task));
                               })) {}

ResolveConnectorStarter::~ResolveConnectorStarter() {
    waitForAttempts();
}

void ResolveConnectorStarter::runOnOwnThread(std::function<void()> task) {
    foundation::MutexLock lock(mutex_);
    // Done before the new thread exists: ids can be reused after a join, so one left in finished_
    // could match a running thread, which needs this lock to end.
    joinFinished();
    attempts_.emplace_back([this, task = std::move(task)] {
        task();
        foundation::MutexLock done(mutex_);
        finished_.push_back(std::this_thread::get_id());
    });
}

void ResolveConnectorStarter::joinFinished() {
    // A finished thread has at most its return left to run.
    for (const auto id : finished_) {
        const auto attempt = std::find_if(attempts_.begin(), attempts_.end(),
                                          [id](const std::thread& t) { return t.get_id() == id; });
        // waitForAttempts may already have taken the thread, leaving only its id here.
        if (attempt != attempts_.end()) {
            attempt->join();
            attempts_.erase(attempt);
        }
    }
    finished_.clear();
}

void ResolveConnectorStarter::waitForAttempts() {
    std::vector<std::thread> running;
    {
        foundation::MutexLock lock(mutex_);
        running.swap(attempts_);
        finished_.clear();
    }
    // Joined without the lock, because an attempt needs mutex_ to note its id before it can end.
    for (auto& attempt : running) {
        attempt.join();
    }
}

void ResolveConnectorStarter::connectInResolve(const std::string& reason, bool log,
                                               Completion completion) {
    // The task touches no state of the caller's: the launcher is shared, the log and the main
    // queue live for the whole run.
    auto launcher = launcher_;
    auto& mainQueue = mainQueue_;
    auto& helperLog = log_;
    background_(
        [launcher, &mainQueue, &helperLog, reason, log, completion = std::move(completion)] {
            const auto launch = launcher->launch();
            // The hint goes into the line only, so a completion can compare the bare outcome.
            const std::string line =
                "ResolveWatcher: connect (" + reason + ") \u2192 " + launch.outcome + launch.hint;
            if (log) {
                helperLog.write(line);
            }
            if (completion) {
                mainQueue.post(
                    [completion, outcome = launch.outcome, line] { completion(outcome, line); });
            }
        });
}

fs::path autoMarkURL() {
    return platform::homeDirectory() / contract::kAutoConnectMarkInHome;
}

// Fixed notation keeps exponents out: 1700000000.5 gives {"at": 1700000000.5}.
std::string autoMarkText(double secondsSince1970) {
    char number[64];
    const auto end =
        std::to_chars(number, number + sizeof number, secondsSince1970, std::chars_format::fixed)
            .ptr;
    return "{\"at\": " + std::string(number, end) + "}\n";
}

void writeAutoMark(LogRotator& log, double secondsSince1970) {
    const auto mark = autoMarkURL();
    if (const auto error =
            platform::writeFileAtomicallyInItsFolder(mark, autoMarkText(secondsSince1970))) {
        log.write("ResolveWatcher: could not write " + mark.string() + ": " + error.message());
    }
}

}  // namespace quillery::helper
