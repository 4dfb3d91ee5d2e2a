#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "helper-app/Sources/resolve/resolve_panel.h"
#include "helper-app/Sources/resolve/resolve_panel_policy.h"
#include "helper-app/Sources/resolve/resolve_watcher.h"
#include "platform/tray/status_tray.h"

namespace quillery::helper {

// What the shell needs beyond its own environment to watch Resolve and show its panel.
struct ResolveServices {
    platform::HttpClient& http;
    platform::UserDefaults& defaults;
    // The one panel window, made on first use.
    std::function<ResolvePanel&()> panel;
    // Whether Resolve is installed; without it nothing is watched for the whole run.
    bool installed = ResolveWatcher::isInstalled();
    // Starts the connector inside Resolve (auto-connect and the menu); none: nothing is started.
    std::shared_ptr<platform::ConnectorLauncher> connectorLauncher = nullptr;
    // Tells the user that a connect they asked for from the menu failed; none: the log alone.
    std::function<void(const std::string& title, const std::string& text)> tellUser = {};
    ResolveAutoConnect::Delays autoConnectDelays = {};
};

// The shell's Resolve side: the watcher with the panel policy as its registry callback, the two
// Resolve rows of the menu, and the panel hidden when Resolve quits. Main thread.
class ResolveWiring {
  public:
    ResolveWiring(platform::MainQueue& mainQueue, platform::Workspace& workspace, LogRotator& log,
                  ResolveServices services);

    ResolveWatcher& watcher() { return *watcher_; }
    bool isResolveRunning() const { return watcher_->isResolveRunning(); }
    const ResolvePanelPolicy& policy() const { return policy_; }

    // "Open Quillery for Resolve" and "Connect Quillery in Resolve", only while Resolve runs.
    std::vector<platform::TrayRow> menuRows();
    // The reaction to Resolve's flag, after the shell's own: a quit hides the panel.
    void runningChanged();

  private:
    void registryChanged(const foundation::Json& registry);
    void connectFromMenu();
    ResolvePanel& panel();

    ResolveServices services_;
    std::unique_ptr<ResolveWatcher> watcher_;
    ResolvePanelPolicy policy_;
    bool panelMade_ = false;
};

}  // namespace quillery::helper
