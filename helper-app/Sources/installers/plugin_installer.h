#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helper-app/Sources/installers/background_runs.h"
#include "helper-app/Sources/installers/installer_environment.h"
#include "helper-app/Sources/installers/versions.h"
#include "platform/alerts/alerts.h"
#include "platform/desktop/desktop.h"
#include "platform/mainqueue/main_queue.h"

namespace quillery::helper {

// Hands the Premiere Pro plug-in package in the bundle to Creative Cloud whenever it is not the
// one installed, refusing where Adobe's installer would fail. Its checks, markers and alerts run
// on the main queue, one after the other; the programs it starts run on a background queue and
// hand their results back to the main queue, so the main thread never waits for a program. No
// state of its own beyond its environment (the file system is its state). Lives as long as the
// main queue runs, as the helper's components do: the work it queues there refers to it.
class PluginInstaller {
  public:
    static constexpr const char* kPluginId = "846a747c";
    static constexpr const char* kLegacyPluginId = "com.quillery.premierepro";

    PluginInstaller(installers::InstallerEnvironment environment, platform::MainQueue& mainQueue,
                    platform::UrlOpener& workspace, platform::Alerts& alerts);

    // Queues `perform` on the main queue and returns at once.
    void run();
    // Begins a run. Main thread.
    void perform();
    // Whether a program of a run has yet to hand its result back. Main thread.
    bool waitingForProgram() const { return programsPending_ > 0; }
    // Waits until the programs started so far have ended and queued their results on the main
    // queue.
    void waitForPrograms();

    std::optional<std::filesystem::path> bundledCCX() const;
    bool adobeInstalled() const;
    std::optional<std::string> manifestVersion(const std::filesystem::path& package) const;
    std::filesystem::path installedCodeDir(const std::string& version) const;
    std::vector<std::string> installedVersions(const std::string& pluginId) const;
    static bool isVersion(std::string_view a, std::string_view atLeast) {
        return installers::isVersion(a, atLeast);
    }
    // The programs' runs wait for them: background queue only.
    bool processRunning(const std::string& pattern) const;
    // The program's standard output when it could be started and wrote UTF-8.
    std::optional<std::string> runProcess(const std::filesystem::path& program,
                                          const std::vector<std::string>& arguments) const;
    void alert(const std::string& title, const std::string& text);

  private:
    // Whether Creative Cloud and Premiere are running, as pgrep sees them.
    struct RunningAdobe {
        bool creativeCloud = false;
        bool premiere = false;
    };

    // The run's steps, in order, each on the main queue.
    void compareWithInstalled(const std::optional<std::string>& version);
    void checkEnvironment(const std::string& version);
    void decideOnRunningAdobe(const std::string& version, RunningAdobe running);
    void removeLegacyIfPresent(const std::string& version);
    void finishLegacyRemoval(const std::string& version, const std::vector<std::string>& remaining);
    void stageAndHandOver(const std::string& version);
    void handOver(const std::string& version);

    // Runs `program` on the background queue, then `then` with its result on the main queue.
    template <class Result>
    void afterProgram(std::function<Result()> program, std::function<void(Result)> then);
    // Runs a step on the main queue; what it throws ends the run with one line.
    void contained(const std::function<void()>& step) const;
    void logContained(const std::string& failure) const;
    std::filesystem::path stagedPackage() const;
    void log(const std::string& message) const;

    installers::InstallerEnvironment env_;
    platform::MainQueue& mainQueue_;
    platform::UrlOpener& workspace_;
    platform::Alerts& alerts_;
    int programsPending_ = 0;
    // Last: it finishes its queued programs before the rest goes.
    installers::BackgroundRuns programs_;
};

}  // namespace quillery::helper
