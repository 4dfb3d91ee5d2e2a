// The module holding the helper's one Resolve panel window, on GTK and WebKitGTK. It exports its
// factory alone; the helper opens it on the panel's first show.
#include <memory>

#include "foundation/files.h"
#include "helper-app/Sources/bundle/helper_bundle.h"
#include "helper-app/Sources/panelwindow/resolve_panel_window_controller.h"
#include "helper-app/Sources/resolve/resolve_panel_module.h"
#include "platform/webview/webkit_web_view.h"

namespace quillery::helper {

// "resolve-panel.log" in the helper's log folder.
namespace ResolvePanelLog {

LogRotator& shared();

}  // namespace ResolvePanelLog

namespace {

// The helper's information dictionary, "Info.json" at the top of its folder, when it has one.
foundation::Json infoDictionary() {
    try {
        auto info =
            foundation::Json::parse(foundation::readFile(HelperBundle::root() / "Info.json"));
        return info.is_object() ? info : foundation::Json::object();
    } catch (const std::exception&) {
        return foundation::Json::object();
    }
}

std::optional<std::filesystem::path> resourceFolder() {
    std::error_code error;
    const auto folder = HelperBundle::resources();
    return std::filesystem::is_directory(folder, error) ? std::optional(folder) : std::nullopt;
}

ResolvePanel* makePanel(const ResolvePanelModule::Host& host) {
    static const auto helperLog = host.helperLog;
    static auto window = platform::makeGtkPanelWindow(ResolvePanelWindowController::windowStyle());
    static platform::JsonFileUserDefaults defaults("quillery-helper", helperLog);
    static platform::GioUrlOpener opener;
    static platform::FileManagerRevealer revealer(opener);
    static const auto folderChooser = platform::makeGtkFolderChooser();
    static ResolvePanelWindowController controller({
        *window,
        [] {
            auto view = platform::makeWebKitWebView();
            window->setContent(view->widget());
            return std::unique_ptr<platform::WebView>(std::move(view));
        },
        defaults,
        opener,
        revealer,
        ResolvePanelLog::shared(),
        resourceFolder(),
        infoDictionary(),
        helperLog,
        folderChooser.get(),
    });
    return &controller;
}

}  // namespace

LogRotator& ResolvePanelLog::shared() {
    static LogRotator log("resolve-panel.log");
    return log;
}

}  // namespace quillery::helper

extern "C" __attribute__((visibility("default"))) quillery::helper::ResolvePanel*
QuilleryMakeResolvePanel(const quillery::helper::ResolvePanelModule::Host* host) {
    return host != nullptr ? quillery::helper::makePanel(*host) : nullptr;
}
