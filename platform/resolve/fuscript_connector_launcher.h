#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/resolve/connector_launcher.h"

namespace platform {

// DaVinci Resolve on Linux: its own script runner, fuscript, runs a small Lua program that reaches
// the running Resolve through its scripting API and runs the connector script inside it. Resolve
// answers external scripts only while its preference "External scripting using" is Local or
// Network, so that preference stands in for the permission.
class FuscriptConnectorLauncher final : public ConnectorLauncher {
  public:
    struct Places {
        // Where Resolve's script runner may be installed, in order of preference.
        std::vector<std::filesystem::path> runners;
        // The Lua program that starts the connector (shipped in the helper's resources).
        std::filesystem::path program;
        // Resolve's configuration file holding the external-scripting preference.
        std::filesystem::path preferences;
        // The permission's name and where the user grants it, in the user's words.
        std::string permissionName;
        std::string permissionPlace;
    };
    // Shows the user a short message (a desktop notification, or the log alone).
    using Notify = std::function<void(const std::string& title, const std::string& body)>;

    static constexpr double kTimeoutSeconds = 30;
    static constexpr size_t kMaxErrorCharacters = 140;
    // What is kept of the runner's answer on each stream (its end), and the most of Resolve's
    // configuration file that is read (a few kilobytes of settings).
    static constexpr size_t kMaxOutputBytes = 16 << 10;
    static constexpr size_t kMaxPreferencesBytes = 1 << 20;

    FuscriptConnectorLauncher(Places places, Notify notify,
                              double timeoutSeconds = kTimeoutSeconds);

    ConnectorLaunch launch() override;
    bool isAllowed() override;
    void askForPermission() override;
    bool isRefusal(const std::string& outcome) const override;
    std::string permissionName() const override { return places_.permissionName; }
    std::string permissionPlace() const override;

  private:
    Places places_;
    Notify notify_;
    double timeoutSeconds_;
};

// The value of Resolve's external-scripting preference ("System.Scripting.Mode": 0 none, 1 local,
// 2 network) in the configuration text, or -1 when the text does not say.
int externalScriptingMode(const std::string& configuration);

}  // namespace platform
