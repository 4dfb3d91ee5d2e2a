#include "helper-app/Sources/panelwindow/resolve_panel_window_controller.h"

#include "helper-app/Sources/resolve/registry.h"
#include "panel-host/bridge/file_operations.h"
#include "panel-host/bridge/panel_bridge.h"
#include "panel-host/bridge/server_access.h"

namespace quillery::helper {

namespace fs = std::filesystem;
using foundation::Json;

namespace {

constexpr const char* kMissingPageHTML =
    "<p style='font:13px -apple-system;padding:16px;color:#ddd'>Quillery's Resolve panel is "
    "missing from this install. Reinstall Quillery Helper.</p>";

std::optional<platform::WindowFrame> frameFrom(const std::optional<Json>& saved) {
    if (!saved || !saved->is_object()) {
        return std::nullopt;
    }
    platform::WindowFrame frame;
    for (auto [key, field] :
         {std::pair{"x", &frame.x}, std::pair{"y", &frame.y}, std::pair{"width", &frame.width},
          std::pair{"height", &frame.height}}) {
        auto value = saved->find(key);
        if (value == saved->end() || !value->is_number_integer()) {
            return std::nullopt;
        }
        *field = value->get<int>();
    }
    if (frame.width <= 0 || frame.height <= 0) {
        return std::nullopt;
    }
    return frame;
}

}  // namespace

const platform::PanelWindowStyle& ResolvePanelWindowController::windowStyle() {
    static const platform::PanelWindowStyle style{kTitle, 460, 900, 360, 480, 0.11, 0.11, 0.12};
    return style;
}

ResolvePanelWindowController::ResolvePanelWindowController(Environment environment)
    : env_(std::move(environment)),
      dropTarget_([this](const std::string& line) { env_.log.write(line); }) {
    env_.window.setCloseHandler([this] { hide(); });
    env_.window.setFrameChangeHandler([this] { saveFrame(); });
}

ResolvePanelWindowController::~ResolvePanelWindowController() {
    env_.window.setCloseHandler({});
    env_.window.setFrameChangeHandler({});
}

void ResolvePanelWindowController::show(const std::optional<Json>& registry) {
    if (registry) {
        lastRegistry_ = registry;
    }
    if (!loaded_) {
        load();
    }
    if (env_.window.isVisible()) {
        saveFrame();  // a move not yet saved stays where the user put it
    }
    restoreFrameOrCenter();
    env_.window.present();
}

void ResolvePanelWindowController::hide() {
    if (env_.window.isVisible()) {
        saveFrame();
    }
    env_.window.orderOut();
}

void ResolvePanelWindowController::emit(const std::string& event, const Json& payload) {
    if (page_) {
        page_->emit(event, payload);
    }
}

void ResolvePanelWindowController::handle(const Json& body, const panel::Reply& reply) {
    if (page_) {
        page_->handle(body, reply);
        return;
    }
    panel::dispatch(
        body,
        panel::hostOperations(
            operations(), [this](const std::string& line) { env_.log.write(line); }, env_.opener),
        reply);
}

void ResolvePanelWindowController::load() {
    const Json* bridge = lastRegistry_ ? registry::bridge(*lastRegistry_) : nullptr;
    const bool inspectable = env_.defaults.boolean(kInspectableKey).value_or(false);
    Json env = panel::PanelBridge::envForBridge(bridge != nullptr ? *bridge : Json(nullptr),
                                                {env_.infoDictionary, inspectable});
    panel::addServerAccess(env, panel::serverToken());
    auto view = env_.makeWebView();
    view->setDrawsBackground(false);
    view->setDragDestination(&dropTarget_);
    dropTarget_.onDrag = [this](const std::string& event, const Json& payload) {
        emit(event, payload);
    };
    panel::PanelPageHost host;
    host.operations = operations();
    host.log = [this](const std::string& line) { env_.log.write(line); };
    host.opener = &env_.opener;
    host.pageLoaded = [this] { pageLoaded(); };
    host.contentProcessEnded = [this] {
        writeLog("error", "[RESOLVE] web content process ended \u2014 reloading the panel");
    };
    page_ = std::make_unique<panel::PanelPage>(std::move(view), env, std::move(host));
    loaded_ = true;

    if (!env_.resources) {
        return;  // the window stays empty
    }
    const fs::path page = *env_.resources / kPage;
    std::error_code error;
    if (!fs::is_regular_file(page, error)) {
        writeLog("error", "[RESOLVE] panel-resolve/index.html is missing from the Helper bundle");
        page_->webView().loadHTMLString(kMissingPageHTML);
        return;
    }
    const auto version = env.find("panelVersion");
    writeLog("info", "[RESOLVE] window loading panel=" +
                         (version != env.end() && version->is_string() ? version->get<std::string>()
                                                                       : std::string("?")) +
                         " bridge=" + (bridge != nullptr ? "yes" : "no"));
    page_->loadPage(page);
}

void ResolvePanelWindowController::pageLoaded() {
    writeLog("info", "[RESOLVE] panel page loaded");
    if (lastRegistry_) {
        emit("bridge", *lastRegistry_);
    }
}

panel::OperationTable ResolvePanelWindowController::operations() {
    panel::OperationTable table{
        {"window",
         [this](const Json& args, const panel::Reply& reply) { windowOperation(args, reply); }},
        {"reveal", panel::revealOperation(
                       env_.revealer,
                       [this, alive = std::weak_ptr<char>(alive_)](const std::string& line) {
                           if (alive.expired()) {
                               return;
                           }
                           if (env_.helperLog) {
                               env_.helperLog(line);
                           } else {
                               writeLog("error", line);
                           }
                       })},
    };
    if (env_.folderChooser != nullptr) {
        table.emplace("saveToFolder", panel::saveToFolderOperation(*env_.folderChooser,
                                                                   [this](const std::string& line) {
                                                                       env_.log.write(line);
                                                                   }));
    }
    return table;
}

void ResolvePanelWindowController::windowOperation(const Json& args, const panel::Reply& reply) {
    const std::string action = panel::stringArg(args, "action");
    if (action == "hide") {
        hide();
    } else if (action == "raise") {
        show(std::nullopt);
    }
    panel::replyValue(reply, {{"ok", true}});
}

void ResolvePanelWindowController::restoreFrameOrCenter() {
    if (auto frame = frameFrom(env_.defaults.value(kFrameKey))) {
        env_.window.setFrame(*frame);
    } else {
        env_.window.center();
    }
}

void ResolvePanelWindowController::saveFrame() {
    const auto frame = env_.window.frame();
    env_.defaults.set(
        kFrameKey,
        Json{{"x", frame.x}, {"y", frame.y}, {"width", frame.width}, {"height", frame.height}});
}

void ResolvePanelWindowController::writeLog(const std::string& level, const std::string& message) {
    env_.log.write(panel::panelLogLine(level, message));
}

}  // namespace quillery::helper
