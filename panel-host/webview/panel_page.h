#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "panel-host/bridge/panel_bridge.h"
#include "panel-host/bridge/panel_dispatch.h"
#include "platform/webview/web_view.h"

namespace platform {
class UrlOpener;
}

namespace quillery::panel {

// What a host brings to its panel page.
struct PanelPageHost {
    OperationTable operations;                  // its own, besides `log` and `openExternal`
    PanelLogSink log;                           // its panel log
    platform::UrlOpener* opener = nullptr;      // web links (openExternal, navigation); outlives it
    std::function<void()> pageLoaded;           // after every main-frame load
    std::function<void()> contentProcessEnded;  // before the automatic reload
};

// One panel page in its web view, the part both hosts share: the set-up (the injected script
// with `env`, the "quillery" reply adapter, the web inspector on `env.inspectable`), the calls
// served through the host's table, events into the page, and the navigation policy.
class PanelPage final : public platform::NavigationDelegate {
  public:
    PanelPage(std::unique_ptr<platform::WebView> view, const Json& env, PanelPageHost host);
    ~PanelPage() override;
    PanelPage(const PanelPage&) = delete;
    PanelPage& operator=(const PanelPage&) = delete;

    // Loads the page file with read access to its folder.
    void loadPage(const std::filesystem::path& page);
    // Pushes an event to the page; nothing when the name or payload has no JSON text.
    void emit(const std::string& event, const Json& payload);
    // Serves one call message through the dispatch rules and the host's table.
    void handle(const Json& body, const Reply& reply);

    platform::WebView& webView() { return *view_; }
    const Json& env() const { return env_; }

    platform::NavigationPolicy decidePolicy(const platform::NavigationAction& action) override;
    void didFinishNavigation() override;
    void webContentProcessDidTerminate() override;

  private:
    class Calls;

    std::unique_ptr<platform::WebView> view_;
    Json env_;
    PanelPageHost host_;
    OperationTable operations_;
    std::shared_ptr<Calls> calls_;  // reached weakly by the reply adapter
};

}  // namespace quillery::panel
