/*
 * Joins the Resolve watcher to its panel and to the tray menu. Each registry the watcher publishes
 * is put to the panel policy, which decides whether the panel opens, and is handed to the panel
 * either way. The menu rows open the panel or ask the watcher for a connect attempt, and a quit
 * hides a panel that has been made.
 */
#include "helper-app/Sources/resolve/resolve_wiring.h"

namespace quillery::helper {

// services_ is declared before watcher_ and so initialised first; the watcher's environment is
// built from it.
ResolveWiring::ResolveWiring(platform::MainQueue& mainQueue, platform::Workspace& workspace,
                             LogRotator& log, ResolveServices services)
    : services_(std::move(services)),
      watcher_(std::make_unique<ResolveWatcher>(
          ResolveWatcher::Environment{.mainQueue = mainQueue,
                                      .workspace = workspace,
                                      .http = services_.http,
                                      .defaults = services_.defaults,
                                      .log = log,
                                      .connectorLauncher = services_.connectorLauncher,
                                      .autoConnectDelays = services_.autoConnectDelays},
          services_.installed)) {
    // The watcher lives as long as this object, which owns it; the callback reaches it only
    // through this object and never keeps it alive.
    watcher_->setOnRegistryChange([this](const foundation::Json& r) { registryChanged(r); });
}

ResolvePanel& ResolveWiring::panel() {
    // Remembered so that a quit does not create the window merely to hide it.
    panelMade_ = true;
    return services_.panel();
}

void ResolveWiring::registryChanged(const foundation::Json& registry) {
    // The policy is asked before the running flag is looked at, so it sees every registry that
    // arrives here.
    const bool show = policy_.shouldShow(registry);
    const bool running = show && watcher_ && watcher_->isResolveRunning();
    panel().setLastRegistry(registry);
    if (show && running) {
        panel().show(registry);
    }
    panel().emit("bridge", registry);
}

std::vector<platform::TrayRow> ResolveWiring::menuRows() {
    if (!isResolveRunning()) {
        return {};
    }
    return {
        platform::TrayRow::button("Open Quillery for Resolve",
                                  [this] { panel().show(watcher_->registry()); }),
        platform::TrayRow::button("Connect Quillery in Resolve", [this] { connectFromMenu(); }),
    };
}

// The attempt logs its line; the user who asked is told when it did not click the item.
void ResolveWiring::connectFromMenu() {
    static constexpr const char* kTitle = "Could not connect Quillery in Resolve";
    const auto& tell = services_.tellUser;
    // Without a launcher the watcher never calls a completion, so the user is told directly.
    if (!services_.connectorLauncher) {
        watcher_->connectInResolve("menu", true);
        if (tell) {
            tell(kTitle, "There is no way to start scripts in DaVinci Resolve on this platform.");
        }
        return;
    }
    // The lambda holds its own copy of `tell`, so the completion does not reach back into this
    // object.
    watcher_->connectInResolve("menu", true,
                               [tell](const std::string& outcome, const std::string& line) {
                                   if (outcome != "clicked" && tell) {
                                       tell(kTitle, line);
                                   }
                               });
}

void ResolveWiring::runningChanged() {
    if (!isResolveRunning() && panelMade_) {
        panel().hide();
    }
}

}  // namespace quillery::helper
