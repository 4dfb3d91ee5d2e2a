#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "helper-app/Sources/installers/background_runs.h"
#include "helper-app/Sources/installers/installer_environment.h"

namespace quillery::helper {

// Installs the Resolve Workflow Integration plug-in from the bundle, completed with Resolve's
// own native module, and keeps it at the bundle's version. Off unless the user turns it on.
class ResolvePluginInstaller {
  public:
    static constexpr const char* kSwitch = "QuilleryResolvePlugin";
    static constexpr const char* kPluginFolder = "com.reelwick.quillery";
    static constexpr const char* kStagingFolder = ".com.reelwick.quillery.staging";
    static constexpr const char* kNativeModule = "WorkflowIntegration.node";
    // The most of the bundled manifest that is read (a few lines of XML).
    static constexpr size_t kMaxManifestBytes = 1 << 20;
    // The steps of a run that installs, in the order they begin.
    static constexpr auto kSteps = installers::afterTheChecks(std::array{
        installers::InstallStep::checkNativeModule,
        installers::InstallStep::createTargetFolder,
        installers::InstallStep::checkTargetWritable,
        installers::InstallStep::clearStaging,
        installers::InstallStep::copyPayloadToStaging,
        installers::InstallStep::copyNativeModuleToStaging,
        installers::InstallStep::moveStagingIntoPlace,
        installers::InstallStep::createSupportFolder,
        installers::InstallStep::writeMarker,
        installers::InstallStep::logInstalled,
    });

    // `switchOn` reads the user default; `resolveInstalled` asks whether Resolve is installed.
    ResolvePluginInstaller(installers::InstallerEnvironment environment,
                           std::function<bool()> switchOn, std::function<bool()> resolveInstalled);

    // Reads the switch, then queues `perform` on a background queue and returns.
    void run();
    void perform();
    // Waits until a queued run has finished.
    void waitUntilDone();

    std::optional<std::filesystem::path> bundled() const;
    static std::optional<std::string> manifestVersion(const std::filesystem::path& manifest);
    const std::optional<std::filesystem::path>& pluginsRoot() const;
    const std::optional<std::filesystem::path>& sdkNode() const;

  private:
    bool installed(const std::filesystem::path& folder) const;
    void install(const std::filesystem::path& payload, const std::string& version);
    void log(const std::string& message) const;

    installers::InstallerEnvironment env_;
    std::function<bool()> switchOn_;
    std::function<bool()> resolveInstalled_;
    installers::BackgroundRuns background_;
};

}  // namespace quillery::helper
