#pragma once

#include <functional>
#include <string>

#include "helper-app/Sources/installers/plugin_installer.h"
#include "helper-app/Sources/installers/resolve_plugin_installer.h"
#include "helper-app/Sources/installers/resolve_script_installer.h"

namespace quillery::helper {

// The three plug-in installers the helper starts once at boot.
class EditorInstallers {
  public:
    struct Environment {
        platform::MainQueue& mainQueue;
        platform::UrlOpener& workspace;
        platform::Alerts& alerts;
        // A Boolean user default; absent reads as false.
        std::function<bool(const std::string& key)> boolDefault;
        std::function<bool()> resolveInstalled;
        LogRotator& log = HelperLog::shared();
        const EditorPlaces& places = EditorPlaces::forThisPlatform();
        std::filesystem::path bundle;
    };

    explicit EditorInstallers(Environment environment);

    // Starts the Premiere installer, the Resolve plug-in installer and the connector script
    // installer, in this order; each only schedules its work.
    void run();
    // Waits for the two background installers.
    void waitUntilDone();

  private:
    PluginInstaller plugin_;
    ResolvePluginInstaller resolvePlugin_;
    ResolveScriptInstaller resolveScript_;
};

}  // namespace quillery::helper
