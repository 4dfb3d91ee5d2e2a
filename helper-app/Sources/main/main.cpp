// Quillery Helper: keeps the local server running while an editor runs, with a tray icon and
// menu when a display is available, headless otherwise.
#include "helper-app/Sources/app/helper_app.h"
#include "helper-app/Sources/bundle/helper_bundle.h"
#include "helper-app/Sources/bundle/helper_folders.h"
#include "helper-app/Sources/installers/editor_installers.h"
#include "helper-app/Sources/installers/resolve_presence.h"
#include "helper-app/Sources/places/earlier_places.h"
#include "helper-app/Sources/resolve/deferred_resolve_panel.h"
#include "helper-app/Sources/resolve/resolve_panel_module.h"
#include "helper-app/Sources/server/bundled_paths.h"
#include "platform/alerts/alerts.h"
#include "platform/defaults/user_defaults.h"
#include "platform/desktop/desktop.h"
#include "platform/http/http_client.h"
#include "platform/mainqueue/main_queue.h"
#include "platform/process/current_process.h"
#include "platform/process/instance_lock.h"
#include "platform/resolve/fuscript_connector_launcher.h"
#include "platform/tray/status_tray.h"
#include "platform/workspace/proc_workspace.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifndef QUILLERY_VERSION
#error "the build gives the version"
#endif

namespace {

// Only asks whether either variable has a value, not whether a display server answers, so main
// still tests the tray pointer before using it.
bool hasDisplay() {
    return platform::environmentVariable("DISPLAY") ||
           platform::environmentVariable("WAYLAND_DISPLAY");
}

// The Resolve panel window, its module opened on the first show; without GTK, a panel that shows
// nothing.
std::function<quillery::helper::ResolvePanel&()> resolvePanelFactory(bool gtk) {
    // Only the flag is captured here. The objects below are static: each is made when a call first
    // reaches it, and later calls return the same one, so the reference stays good after the call.
    return [gtk]() -> quillery::helper::ResolvePanel& {
        using namespace quillery::helper;
        static NoResolvePanel none;
        if (!gtk) {
            return none;
        }
        static const ResolvePanelModule::Host host{
            [](const std::string& line) { HelperLog::shared().write(line); }};
        // The inner lambda can use host without capturing it because host is static. Being
        // declared first, host is also complete before the panel exists and is destroyed after it.
        static DeferredResolvePanel panel([] {
            return ResolvePanelModule::open(HelperBundle::root() / ResolvePanelModule::kFile, host);
        });
        return panel;
    };
}

// Resolve's own script runner starts the connector, where this platform has one.
std::shared_ptr<platform::ConnectorLauncher> resolveConnectorLauncher() {
    using quillery::helper::EditorPlaces;
    // The macOS table lists no script runner, so the result there is null. The Linux table lists
    // three candidate paths, so a launcher is made there even when none of them exists on disk.
    const auto& places = EditorPlaces::forThisPlatform();
    if (places.fuscriptRunners.empty()) {
        return nullptr;
    }
    // A table without a preferences file gives an empty path here; the launcher is still made.
    const auto preferences = places.resolveScriptingPreferences
                                 ? EditorPlaces::inHome(*places.resolveScriptingPreferences)
                                 : std::filesystem::path();
    return std::make_shared<platform::FuscriptConnectorLauncher>(
        platform::FuscriptConnectorLauncher::Places{
            places.fuscriptRunners,
            quillery::helper::HelperBundle::resources() / "resolve-connect/connect.lua",
            preferences, places.scriptingPermissionName, places.scriptingPermissionPlace},
        [](const std::string& title, const std::string& body) {
            quillery::helper::HelperLog::shared().write(title + ": " + body);
        });
}

constexpr const char* kHelperUsage =
    "usage: quillery-helper [--help] [--version]\n"
    "\n"
    "Keeps the Quillery local server running while a supported editor runs, installs the\n"
    "editors' plug-ins and shows the Resolve panel; with a display it has a tray icon and menu.\n"
    "It takes no options to run; one helper runs per user.\n"
    "\n"
    "options:\n"
    "  -h, --help   print this text and exit\n"
    "  --version    print the helper's version and exit\n";

// The answer to --help, -h or --version, before anything of the helper starts; none otherwise.
std::optional<std::string> conventionalAnswer(int argc, char** argv) {
    // Skips the program name, yet stays in range when argc is 0: both ends are then argv and the
    // list is empty.
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    for (const auto& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            return kHelperUsage;
        }
    }
    // A second pass, so that help wins in whatever order the two are given: "--version --help"
    // prints the usage text.
    for (const auto& argument : arguments) {
        if (argument == "--version") {
            return std::string("quillery-helper ") + QUILLERY_VERSION + "\n";
        }
    }
    // Other arguments are not looked at, and the helper starts as usual.
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quillery::helper;
    if (const auto answer = conventionalAnswer(argc, argv)) {
        std::fwrite(answer->data(), 1, answer->size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // Before anything opens a log or a marker: what an earlier build left in the old places.
    const auto moved = moveFromEarlierPlaces(ProgramFolders::forThisPlatform());
    // One helper per user: a second start leaves the first alone.
    std::error_code noFolder;
    std::filesystem::create_directories(HelperFolders::support(), noFolder);
    const auto lockFile = HelperFolders::support() / "helper.lock";
    const platform::InstanceLock instance(lockFile);
    if (instance.heldElsewhere()) {
        HelperLog::shared().write("Quillery Helper is already running \u2014 exiting");
        HelperLog::shared().sync();
        return 0;
    }
    // Without the lock nothing tells whether another helper runs: two would both serve the port.
    if (!instance.held()) {
        // Without its folder the lock file is missing: the folder's failure is the reason.
        const std::string why = noFolder ? "cannot make " + HelperFolders::support().string() +
                                               ": " + noFolder.message()
                                         : instance.failure();
        HelperLog::shared().write("Quillery Helper could not lock " + lockFile.string() + ": " +
                                  why + " \u2014 exiting");
        HelperLog::shared().sync();
        return 1;
    }
    for (const auto& line : moved) {
        HelperLog::shared().write(line);
    }
    std::unique_ptr<platform::StatusTray> tray;
    if (hasDisplay()) {
        tray =
            platform::makeAppIndicatorTray("quillery-helper", HelperBundle::resources() / "icons");
    }
    platform::GLibMainQueue mainQueue;
    platform::ProcWorkspace workspace(mainQueue);
    platform::XdgLoginItems loginItems(
        "quillery-helper", HelperBundle::root() / "bin/quillery-helper",
        [](const std::string& line) { HelperLog::shared().write(line); });
    platform::GioUrlOpener urlOpener;
    platform::DesktopAlerts alerts(
        [](const std::string& line) { HelperLog::shared().write(line); });
    platform::JsonFileUserDefaults defaults(
        std::string("quillery-helper"),
        [](const std::string& line) { HelperLog::shared().write(line); });
    EditorInstallers installers(
        {mainQueue, urlOpener, alerts,
         [&defaults](const std::string& key) { return defaults.boolean(key).value_or(false); },
         [] { return installers::resolveInstalledAt(EditorPlaces::forThisPlatform()); },
         HelperLog::shared(), EditorPlaces::forThisPlatform(), HelperBundle::root()});
    auto http = platform::makeSoupHttpClient();
    auto panel = resolvePanelFactory(tray != nullptr);  // a tray means GTK is up
    ResolveServices resolve{.http = *http,
                            .defaults = defaults,
                            .panel = panel,
                            .installed = ResolveWatcher::isInstalled(),
                            .connectorLauncher = resolveConnectorLauncher(),
                            .autoConnectDelays = ResolveAutoConnect::delaysForThisRun()};
    QuilleryHelperApp app({mainQueue, workspace, loginItems, urlOpener,
                           [](int status) {
                               HelperLog::shared().sync();  // the last lines reach the file
                               std::_Exit(status);
                           },
                           HelperFlavor::isFinalCut(), BundledPaths::node(),
                           BundledPaths::serverScript(), ServerManager::kPort, HelperLog::shared(),
                           &installers, std::move(resolve),
                           [&alerts](const std::string& title, const std::string& text) {
                               alerts.show(title, text);
                           }});
    if (tray) {
        auto render = [&] { tray->update(app.isInserted(), app.iconColour(), app.menu()); };
        app.onAppearanceChange([&mainQueue, render] { mainQueue.post(render); });
        render();
    }
    mainQueue.run();
    return 0;
}
