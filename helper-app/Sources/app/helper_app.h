#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "helper-app/Sources/installers/editor_installers.h"
#include "helper-app/Sources/logging/log_rotator.h"
#include "helper-app/Sources/resolve/resolve_wiring.h"
#include "helper-app/Sources/server/server_manager.h"
#include "helper-app/Sources/watchers/editor_watchers.h"
#include "platform/desktop/desktop.h"
#include "platform/mainqueue/main_queue.h"
#include "platform/tray/status_tray.h"
#include "platform/workspace/workspace.h"

namespace quillery::helper {

using MenuRow = platform::TrayRow;
// A title and a text for the user, for a failure of what they asked for.
using UserNotice = std::function<void(const std::string& title, const std::string& text)>;

// The menu-bar helper: boots the supervisor and the editor watchers, keeps the server running
// exactly while an editor runs, owns the menu and ends on Quit or SIGTERM. Main thread.
class QuilleryHelperApp {
  public:
    struct Environment {
        platform::MainQueue& mainQueue;
        platform::Workspace& workspace;
        platform::LoginItems& loginItems;
        platform::UrlOpener& urlOpener;
        std::function<void(int status)> exitProcess;
        bool isFinalCut = false;
        std::filesystem::path node;
        std::filesystem::path serverScript;
        int port = ServerManager::kPort;
        LogRotator& log = HelperLog::shared();
        // Started once at boot; none in a build or test that installs nothing.
        EditorInstallers* installers = nullptr;
        // Without it Resolve is not watched and counts as not running.
        std::optional<ResolveServices> resolve = std::nullopt;
        // Tells the user that something they asked for from the menu failed (a notification);
        // none: the log line alone says so.
        UserNotice tellUser = {};
    };

    static constexpr const char* kDocsURL = "https://quillery.app/docs/install";
    // From a signal that asks the helper to end until the process exits.
    static constexpr double kShutdownSeconds = 0.5;

    explicit QuilleryHelperApp(Environment environment);

    // The rows of the menu, top to bottom, as they stand now.
    std::vector<MenuRow> menu();
    // The menu-bar icon is present exactly while this is true.
    bool isInserted() const { return isInserted_; }
    StatusColour iconColour() const { return serverManager_.status().colour(); }
    // Called whenever the icon, its colour or a row may have changed.
    void onAppearanceChange(std::function<void()> observer) { appearance_ = std::move(observer); }

    ServerManager& serverManager() { return serverManager_; }
    ResolveWiring* resolve() { return resolve_.get(); }
    void hostsChanged(const std::string& name, bool running);
    void openLogsFolder();

  private:
    // Opens `url` for a menu row; a failure is one log line and a notice to the user.
    void openForUser(const std::string& what, const std::string& url);
    void firstLaunch();
    void checkLoginItem();
    void installTerminationHandler();
    // Ends the process; a server still running is killed first.
    void exitNow(int status);
    // False when it failed (logged).
    bool registerLoginItem();
    void unregisterLoginItem();
    void setInserted(bool inserted);
    void changed();
    bool runningFlag(const std::string& name) const;
    std::unique_ptr<ResolveWiring> makeResolveWiring();
    void installResolveReactions();
    bool isResolveRunning() const;
    void addResolveRows(std::vector<MenuRow>& rows);

    Environment env_;
    ServerManager serverManager_;
    PremiereWatcher premiereWatcher_;
    FinalCutWatcher finalCutWatcher_;
    std::unique_ptr<ResolveWiring> resolve_;
    // Read by the login-item check at boot, again after each toggle and status change.
    platform::LoginItemStatus loginItemStatus_ = platform::LoginItemStatus::notRegistered;
    bool isInserted_;
    bool shuttingDown_ = false;
    std::function<void()> appearance_;
};

}  // namespace quillery::helper
