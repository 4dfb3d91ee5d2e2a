#include "helper-app/Sources/resolve/resolve_wiring.h"

namespace quillery::helper {

ResolveWiring::ResolveWiring(platform::MainQueue& mainQueue, platform::Workspace& workspace,
                             LogRotator& log, ResolveServices services)
    : services_(std::move(services)),
      watcher_(std::make_unique<ResolveWatcher>(
          ResolveWatcher::Environment{.mainQueue = mainQueue,
                                      .workspace = workspace,
                                      .http = services_.http,
                                      .defaults = services_.defaults,
                                      .log = log,
                                      .connectorLauncher = services_.connectorLauncher},
          services_.installed)) {
    // The watcher lives as long as this object, which owns it; the callback reaches it only
    // through this object and never keeps it alive.
    watcher_->setOnRegistryChange([this](const foundation::Json& r) { registryChanged(r); });
}

ResolvePanel& ResolveWiring::panel() {
    panelMade_ = true;
    return services_.panel();
}

void ResolveWiring::registryChanged(const foundation::Json& registry) {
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
        platform::TrayRow::button("Connect Quillery in Resolve",
                                  [this] { watcher_->connectInResolve("menu", true); }),
    };
}

void ResolveWiring::runningChanged() {
    if (!isResolveRunning() && panelMade_) {
        panel().hide();
    }
}

}  // namespace quillery::helper
