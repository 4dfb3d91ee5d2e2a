#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "helper-app/Sources/logging/log_rotator.h"
#include "platform/mainqueue/main_queue.h"
#include "platform/resolve/connector_launcher.h"

namespace quillery::helper {

// One attempt at starting the connector inside Resolve, off the main thread, for the menu and
// for auto-connect alike.
class ResolveConnectorStarter {
  public:
    using Completion = std::function<void(const std::string& outcome, const std::string& line)>;
    // Runs a task on a background thread of its own.
    using Background = std::function<void(std::function<void()>)>;

    ResolveConnectorStarter(platform::MainQueue& mainQueue,
                            std::shared_ptr<platform::ConnectorLauncher> launcher, LogRotator& log,
                            Background background = {});

    // Starts the connector on a background thread; writes the outcome's line to the helper log
    // when `log` is true and hands outcome and line to `completion`, if any, on the main queue.
    void connectInResolve(const std::string& reason, bool log, Completion completion = {});

    platform::ConnectorLauncher& launcher() { return *launcher_; }

  private:
    platform::MainQueue& mainQueue_;
    std::shared_ptr<platform::ConnectorLauncher> launcher_;
    LogRotator& log_;
    Background background_;
};

// The mark written before every automatic attempt; the connector removes it when it starts.
std::filesystem::path autoMarkURL();
// The mark's text: {"at": T} and a line feed, T the shortest decimal that reads back as `at`.
std::string autoMarkText(double secondsSince1970);
// Writes the mark atomically; a failure is logged and nothing more.
void writeAutoMark(LogRotator& log, double secondsSince1970);

}  // namespace quillery::helper
