#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/json.h"
#include "helper-app/Sources/logging/log_rotator.h"
#include "helper-app/Sources/resolve/resolve_panel.h"
#include "panel-host/webview/media_drop.h"
#include "panel-host/webview/panel_page.h"
#include "platform/defaults/user_defaults.h"
#include "platform/desktop/desktop.h"
#include "platform/reveal/file_revealer.h"
#include "platform/webview/web_view.h"
#include "platform/window/folder_chooser.h"
#include "platform/window/panel_window.h"

namespace quillery::helper {

// The product's Resolve panel in a window of its own. The window is built at once; the web view
// and its page on the first show, once. Closing the window only orders it out, so the page and
// its state live on and events keep reaching it. Main thread.
class ResolvePanelWindowController final : public ResolvePanel {
  public:
    static constexpr const char* kTitle = "Quillery \u2014 DaVinci Resolve";
    static constexpr const char* kFrameKey = "QuilleryResolvePanel";
    static constexpr const char* kInspectableKey = "QuilleryInspectable";
    static constexpr const char* kPage = "panel-resolve/index.html";
    static const platform::PanelWindowStyle& windowStyle();

    struct Environment {
        platform::PanelWindow& window;
        // A web view placed in the window, filling it.
        std::function<std::unique_ptr<platform::WebView>()> makeWebView;
        platform::UserDefaults& defaults;
        platform::UrlOpener& opener;
        platform::FileRevealer& revealer;
        LogRotator& log;
        // The helper's resource folder, if it has one.
        std::optional<std::filesystem::path> resources;
        // The helper's information dictionary ("CFBundleShortVersionString").
        foundation::Json infoDictionary = foundation::Json::object();
        // The helper's own log, for the failures of what the panel asked the helper to do; none:
        // they go to the panel's log.
        std::function<void(const std::string& line)> helperLog = {};
        // The folder chooser of the page's exports; without one the page cannot save files.
        platform::FolderChooser* folderChooser = nullptr;
    };

    explicit ResolvePanelWindowController(Environment environment);
    ~ResolvePanelWindowController() override;

    void setLastRegistry(const foundation::Json& registry) override { lastRegistry_ = registry; }
    void show(const std::optional<foundation::Json>& registry) override;
    void emit(const std::string& event, const foundation::Json& payload) override;
    void hide() override;

    const std::optional<foundation::Json>& lastRegistry() const { return lastRegistry_; }
    bool loaded() const { return loaded_; }
    // The page's calls, served as the panel's bridge does.
    void handle(const foundation::Json& body, const panel::Reply& reply);

  private:
    void load();
    panel::OperationTable operations();
    void windowOperation(const foundation::Json& args, const panel::Reply& reply);
    void pageLoaded();
    void restoreFrameOrCenter();
    void saveFrame();
    void writeLog(const std::string& level, const std::string& message);

    Environment env_;
    std::optional<foundation::Json> lastRegistry_;
    bool loaded_ = false;
    panel::MediaDropTarget dropTarget_;
    std::unique_ptr<panel::PanelPage> page_;
    // Answers that arrive later reach this controller only while it lives.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace quillery::helper
