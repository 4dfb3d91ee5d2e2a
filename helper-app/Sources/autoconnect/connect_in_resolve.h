#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/mutex.h"
#include "helper-app/Sources/logging/log_rotator.h"
#include "platform/mainqueue/main_queue.h"
#include "platform/resolve/connector_launcher.h"

namespace quillery::helper {

// One attempt at starting the connector inside Resolve, off the main thread, for the menu and
// for auto-connect alike.
class ResolveConnectorStarter {
  public:
    using Completion = std::function<void(const std::string& outcome, const std::string& line)>;
    // Runs a task off the main thread; by default on a thread of its own that the starter owns.
    using Background = std::function<void(std::function<void()>)>;

    ResolveConnectorStarter(platform::MainQueue& mainQueue,
                            std::shared_ptr<platform::ConnectorLauncher> launcher, LogRotator& log,
                            Background background = {});
    // Waits for the attempts still running.
    ~ResolveConnectorStarter();
    ResolveConnectorStarter(const ResolveConnectorStarter&) = delete;
    ResolveConnectorStarter& operator=(const ResolveConnectorStarter&) = delete;

    // Starts the connector on a background thread; writes the outcome's line to the helper log
    // when `log` is true and hands outcome and line to `completion`, if any, on the main queue.
    void connectInResolve(const std::string& reason, bool log, Completion completion = {});

    platform::ConnectorLauncher& launcher() { return *launcher_; }

    // Waits until every attempt started so far has ended: the launcher ends a stuck runner
    // within its own time limit, so this does not wait forever.
    void waitForAttempts() EXCLUDES(mutex_);

  private:
    // The default background: a thread per attempt, joined when done or by `waitForAttempts`.
    void runOnOwnThread(std::function<void()> task) EXCLUDES(mutex_);
    void joinFinished() REQUIRES(mutex_);

    platform::MainQueue& mainQueue_;
    std::shared_ptr<platform::ConnectorLauncher> launcher_;
    LogRotator& log_;
    Background background_;

    foundation::Mutex mutex_;
    std::vector<std::thread> attempts_ GUARDED_BY(mutex_);
    std::vector<std::thread::id> finished_ GUARDED_BY(mutex_);
};

// The mark written before every automatic attempt; the connector removes it when it starts.
std::filesystem::path autoMarkURL();
// The mark's text: {"at": T} and a line feed, T the shortest decimal that reads back as `at`.
std::string autoMarkText(double secondsSince1970);
// Writes the mark atomically; a failure is logged and nothing more.
void writeAutoMark(LogRotator& log, double secondsSince1970);

}  // namespace quillery::helper
