#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helper-app/Sources/installers/installer_support.h"
#include "platform/alerts/alerts.h"
#include "platform/desktop/desktop.h"
#include "platform/mainqueue/main_queue.h"

namespace quillery::helper {

// Hands the Premiere Pro plug-in package in the bundle to Creative Cloud whenever it is not the
// one installed, refusing where Adobe's installer would fail. Main thread; no state of its own
// beyond its environment (the file system is its state).
class PluginInstaller {
  public:
    static constexpr const char* kPluginId = "846a747c";
    static constexpr const char* kLegacyPluginId = "com.quillery.premierepro";

    PluginInstaller(installers::InstallerEnvironment environment, platform::MainQueue& mainQueue,
                    platform::UrlOpener& workspace, platform::Alerts& alerts);

    // Queues `perform` on the main queue and returns at once.
    void run();
    void perform();

    std::optional<std::filesystem::path> bundledCCX() const;
    bool adobeInstalled() const;
    std::optional<std::string> manifestVersion(const std::filesystem::path& package) const;
    std::filesystem::path installedCodeDir(const std::string& version) const;
    std::vector<std::string> installedVersions(const std::string& pluginId) const;
    static bool isVersion(std::string_view a, std::string_view atLeast) {
        return installers::isVersion(a, atLeast);
    }
    bool processRunning(const std::string& pattern) const;
    // The program's standard output when it could be started and wrote UTF-8.
    std::optional<std::string> runProcess(const std::filesystem::path& program,
                                          const std::vector<std::string>& arguments) const;
    void alert(const std::string& title, const std::string& text);
    void removeLegacyIfPresent();

  private:
    bool environmentAllowsInstall();
    void stageAndHandOver();
    std::filesystem::path stagedPackage() const;
    void log(const std::string& message) const;

    installers::InstallerEnvironment env_;
    platform::MainQueue& mainQueue_;
    platform::UrlOpener& workspace_;
    platform::Alerts& alerts_;
};

}  // namespace quillery::helper
