// The extension's entry: what a host calls after loading the module from the bundle.
#include <filesystem>
#include <fstream>

#include "helper-app/FinalCut/controller/quillery_fcp_view_controller.h"
#include "helper-app/FinalCut/host/pro_extension.h"
#include "platform/defaults/user_defaults.h"
#include "platform/desktop/desktop.h"
#include "platform/mainqueue/main_queue.h"
#include "platform/module/loaded_module.h"
#include "platform/reveal/file_revealer.h"
#include "platform/webview/gtk_panel_web_view.h"
#include "platform/window/folder_chooser.h"

namespace quillery::fcp {
namespace {

namespace fs = std::filesystem;

// The bundle is the folder the host loaded this module from (links are not followed: a bundle
// may link to a module built elsewhere).
fs::path bundleFolder() {
    const auto file = platform::modulePathOf(reinterpret_cast<const void*>(&bundleFolder));
    if (file.empty()) {
        return {};
    }
    std::error_code error;
    const auto module = fs::absolute(file, error);
    return error ? fs::path() : module.parent_path();
}

Json readJSONObject(const fs::path& file) {
    std::ifstream stream(file);
    Json object = stream ? Json::parse(stream, nullptr, false) : Json();
    return object.is_object() ? object : Json::object();
}

// The switch that also makes the panel inspectable, from the extension's own user defaults.
bool inspectable() {
    const platform::JsonFileUserDefaults defaults(
        std::string("QuilleryFCP"), [](const std::string& line) { PanelLog::write("warn", line); });
    return defaults.boolean("QuilleryInspectable").value_or(false);
}

fs::path resourceFolder(const fs::path& bundle) {
    std::error_code error;
    const auto resources = bundle / "Resources";
    return !bundle.empty() && fs::is_directory(resources, error) ? resources : fs::path();
}

}  // namespace
}  // namespace quillery::fcp

extern "C" __attribute__((visibility("default"))) quillery::fcp::ProExtensionViewController*
ProExtensionCreatePrincipalViewController(const quillery::fcp::ProExtensionLaunch* launch) {
    using namespace quillery::fcp;
    if (launch == nullptr || launch->principalClass != QuilleryFCPViewController::kClassName) {
        return nullptr;
    }
    setProExtensionHostSingleton(launch->host);
    static platform::GLibMainQueue mainQueue;  // the process's main loop; lives for the run
    static platform::GioUrlOpener urlOpener;
    static platform::FileManagerRevealer revealer(urlOpener);
    static const auto folderChooser = platform::makeGtkFolderChooser();
    const auto bundle = bundleFolder();
    return new QuilleryFCPViewController({
        .mainQueue = mainQueue,
        .urlOpener = urlOpener,
        .makeWebView = platform::makeGtkPanelWebView,
        .resources = resourceFolder(bundle),
        .program = {readJSONObject(bundle / kInfoFile), inspectable()},
        .log = PanelLog::shared(),
        .revealer = &revealer,
        .folderChooser = folderChooser.get(),
    });
}
