// The helper's one Resolve panel window, on GTK and WebKitGTK.
#include <memory>

#include "foundation/files.h"
#include "helper-app/Sources/bundle/helper_bundle.h"
#include "helper-app/Sources/resolve/resolve_panel_window_controller.h"
#include "platform/webview/webkit_web_view.h"

namespace quillery::helper {

namespace {

// The helper's information dictionary, "Info.json" at the top of its folder, when it has one.
foundation::Json infoDictionary() {
    try {
        auto info =
            foundation::Json::parse(foundation::readFile(HelperBundle::root() / "Info.json"));
        // Valid JSON that is not an object, such as a list, counts as no dictionary, just like
        // text that cannot be parsed.
        return info.is_object() ? info : foundation::Json::object();
    } catch (const std::exception&) {
        return foundation::Json::object();
    }
}

std::optional<std::filesystem::path> resourceFolder() {
    std::error_code error;
    const auto folder = HelperBundle::resources();
    // The error_code overload keeps a failed lookup from throwing. With no folder the controller
    // opens an empty window.
    return std::filesystem::is_directory(folder, error) ? std::optional(folder) : std::nullopt;
}

}  // namespace

// The first call builds the lot and later calls return the same controller. The services are
// declared before it because it holds references to them, and statics are destroyed in reverse
// order, so they outlast it. The last two Environment fields keep their defaults: reveal failures
// go to the panel's log and the page gets no "saveToFolder" operation.
ResolvePanelWindowController& ResolvePanelWindowController::shared() {
    static auto window = platform::makeGtkPanelWindow(windowStyle());
    static platform::JsonFileUserDefaults defaults(
        "quillery-helper", [](const std::string& line) { HelperLog::shared().write(line); });
    static platform::GioUrlOpener opener;
    static platform::FileManagerRevealer revealer(opener);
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
    });
    return controller;
}

}  // namespace quillery::helper
