#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "helper-app/Sources/installers/background_runs.h"
#include "helper-app/Sources/installers/installer_environment.h"

namespace quillery::helper {

// Keeps the connector script in the user's Fusion Utility scripts folder identical to the
// bundle's copy.
class ResolveScriptInstaller {
  public:
    static constexpr const char* kScriptName = "Quillery.py";
    static constexpr const char* kStagingName = ".Quillery.py.staging";
    // The most of a script that is read, the bundle's or the installed one (a few kilobytes of
    // Python): a larger installed file is not the bundle's and is replaced.
    static constexpr size_t kMaxScriptBytes = 1 << 20;
    // The steps of a run that installs, in the order they begin.
    static constexpr auto kSteps = installers::afterTheChecks(std::array{
        installers::InstallStep::createTargetFolder,
        installers::InstallStep::clearStaging,
        installers::InstallStep::copyPayloadToStaging,
        installers::InstallStep::moveStagingIntoPlace,
        installers::InstallStep::createSupportFolder,
        installers::InstallStep::writeMarker,
        installers::InstallStep::logInstalled,
    });

    ResolveScriptInstaller(installers::InstallerEnvironment environment,
                           std::function<bool()> resolveInstalled);

    // Queues `perform` on a background queue and returns.
    void run();
    void perform();
    void waitUntilDone();

    std::optional<std::filesystem::path> bundled() const;
    static std::optional<std::string> scriptVersion(const std::filesystem::path& script);
    std::filesystem::path scriptsFolder() const;

  private:
    void install(const std::filesystem::path& payload, const std::string& version, bool present);
    void log(const std::string& message) const;

    installers::InstallerEnvironment env_;
    std::function<bool()> resolveInstalled_;
    installers::BackgroundRuns background_;
};

}  // namespace quillery::helper
