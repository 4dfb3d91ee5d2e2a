/*
 * Ties editors starting and quitting to one server process and to the icon and menu that show its
 * state. Watcher callbacks go to hostsChanged(), which looks at which other editors still run,
 * wakes or stops the server and reports through changed() to the appearance observer. The
 * constructor takes the first reading of the editors itself and hooks up the callbacks before it
 * starts the server. The signal handler and the Quit row both stop the server and end in
 * exitNow().
 */
#include "helper-app/Sources/app/helper_app.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "helper-app/Sources/bundle/helper_folders.h"

namespace quillery::helper {

namespace fs = std::filesystem;

// The initialisers rely on the member order in the header: env_ comes first because the others are
// built from its references, and resolve_ comes before isInserted_ because isResolveRunning()
// reads it. The callbacks set up here capture this, so the object must stay at its address while
// they can run.
QuilleryHelperApp::QuilleryHelperApp(Environment environment)
    : env_(std::move(environment)),
      serverManager_(env_.mainQueue, env_.node, env_.serverScript, env_.port, env_.log),
      premiereWatcher_(env_.workspace, env_.log),
      finalCutWatcher_(env_.workspace, env_.isFinalCut, env_.log),
      resolve_(makeResolveWiring()),
      isInserted_(premiereWatcher_.isPremiereRunning() || finalCutWatcher_.isFinalCutRunning() ||
                  isResolveRunning()) {
    // The logs folder is made by each log, which reports its own failure.
    firstLaunch();
    // Comes after firstLaunch() so that the status kept for the menu already includes a
    // registration made a moment ago.
    checkLoginItem();
    if (env_.installers) {
        env_.installers->run();
    }
    installTerminationHandler();

    // Installed before the server starts below, so that its first status changes are seen too.
    // Reading the login item again here also picks up a change made outside the menu.
    serverManager_.onStatusChange([this] {
        loginItemStatus_ = env_.loginItems.status();
        changed();
    });
    premiereWatcher_.onChange(
        [this] { hostsChanged("Premiere", premiereWatcher_.isPremiereRunning()); });
    finalCutWatcher_.onChange(
        [this] { hostsChanged("Final Cut", finalCutWatcher_.isFinalCutRunning()); });
    installResolveReactions();

    if (isInserted_) {
        serverManager_.start();
    } else {
        serverManager_.setStatus(ServerStatus::idle());
        env_.log.write(env_.isFinalCut ? "Helper boot \u2014 no editor running, staying idle"
                                       : "Helper boot \u2014 Premiere closed, staying idle");
    }
}

namespace {

// Makes the empty marker file and its folder; why not, when it cannot.
std::optional<std::string> createMarker(const fs::path& marker) {
    std::error_code error;
    // The returned bool is no use here, as it is also false for a folder that already exists; only
    // the error code tells a failure.
    fs::create_directories(marker.parent_path(), error);
    if (error) {
        return "cannot make " + marker.parent_path().string() + ": " + error.message();
    }
    // Opening a stream need not set errno, so a value left by an earlier call could be reported as
    // the reason. Cleared first, it stays 0 in that case and the text says "unknown error".
    errno = 0;
    std::ofstream created(marker);
    if (!created) {
        return "cannot create " + marker.string() + ": " +
               (errno != 0 ? std::strerror(errno) : "unknown error");
    }
    return std::nullopt;
}

}  // namespace

// The marker is made before the login item is registered: without it every start would be a
// first launch and register the item again, undoing the user's "Launch at Login" choice. So a
// start that cannot make it registers only an item that was never registered.
void QuilleryHelperApp::firstLaunch() {
    const auto marker = HelperFolders::support() / ".first-launch-done";
    std::error_code unknown;  // a marker that cannot be looked at is made below, which says why
    if (fs::exists(marker, unknown)) {
        return;
    }
    if (const auto failure = createMarker(marker)) {
        env_.log.write("First launch \u2014 marker not created: " + *failure);
        // The status is tested first, so an item that is enabled, turned off or waiting for
        // approval is not registered again, however many starts fail to make the marker.
        if (env_.loginItems.status() == platform::LoginItemStatus::notRegistered &&
            registerLoginItem()) {
            env_.log.write("First launch \u2014 login item registered");
        }
        return;
    }
    // The marker exists by now, so a registration that fails here is logged but not tried again at
    // the next start.
    env_.log.write(registerLoginItem() ? "First launch \u2014 login item registered, marker created"
                                       : "First launch \u2014 marker created");
}

// Only the first launch registers the login item; afterwards it stays as the user left it, so
// unticking "Launch at Login" outlives the next start.
void QuilleryHelperApp::checkLoginItem() {
    loginItemStatus_ = env_.loginItems.status();
    switch (loginItemStatus_) {
        case platform::LoginItemStatus::requiresApproval:
            env_.log.write(
                "Login item requires approval \u2014 enable in System Settings \u2192 General "
                "\u2192 Login Items");
            break;
        case platform::LoginItemStatus::enabled:
            env_.log.write("Login item already enabled");
            break;
        case platform::LoginItemStatus::disabled:
            env_.log.write("Login item turned off by the user \u2014 left off");
            break;
        default:
            env_.log.write("Login item not registered \u2014 left off");
    }
}

// Turns an exception into a log line and false, so that neither boot nor a click in the menu is
// cut short by it.
bool QuilleryHelperApp::registerLoginItem() {
    try {
        env_.loginItems.registerItem();
        return true;
    } catch (const std::exception& error) {
        env_.log.write(std::string("LoginItem.register failed: ") + error.what());
        return false;
    }
}

void QuilleryHelperApp::unregisterLoginItem() {
    try {
        env_.loginItems.unregisterItem();
    } catch (const std::exception& error) {
        env_.log.write(std::string("LoginItem.unregister failed: ") + error.what());
    }
}

void QuilleryHelperApp::installTerminationHandler() {
    // A second signal during the wait is ignored, so the exit is posted once. The wait goes
    // through the main queue instead of blocking it, which gives the server kShutdownSeconds to
    // end before exitNow() kills what is left.
    env_.mainQueue.onTerminationSignal([this](const std::string& signalName) {
        if (shuttingDown_) {
            return;
        }
        shuttingDown_ = true;
        env_.log.write(signalName + " received \u2014 graceful shutdown");
        serverManager_.stop(ServerStatus::stopped());
        env_.mainQueue.postAfter(kShutdownSeconds, [this] { exitNow(0); });
    });
}

void QuilleryHelperApp::exitNow(int status) {
    serverManager_.killForExit();
    if (resolve_) {
        // A connect under way ends (its runner has a time limit) and logs before the exit.
        resolve_->watcher().waitForConnects();
    }
    env_.exitProcess(status);
}

// The names must match those passed to hostsChanged() and listed there; an unknown name counts as
// not running.
bool QuilleryHelperApp::runningFlag(const std::string& name) const {
    if (name == "Premiere") {
        return premiereWatcher_.isPremiereRunning();
    }
    if (name == "Final Cut") {
        return finalCutWatcher_.isFinalCutRunning();
    }
    return name == "Resolve" && isResolveRunning();
}

// The Resolve watcher, with the panel policy as its registry callback; none without Resolve's
// services.
std::unique_ptr<ResolveWiring> QuilleryHelperApp::makeResolveWiring() {
    if (!env_.resolve) {
        return nullptr;
    }
    // Works on a copy, so filling in the missing notice leaves env_.resolve as it was given.
    auto services = *env_.resolve;
    if (!services.tellUser) {
        services.tellUser = env_.tellUser;
    }
    return std::make_unique<ResolveWiring>(env_.mainQueue, env_.workspace, env_.log,
                                           std::move(services));
}

void QuilleryHelperApp::installResolveReactions() {
    if (!resolve_) {
        return;
    }
    // When Resolve quits while another editor runs, hostsChanged() returns without calling
    // changed(), so the call at the end is what refreshes the menu then.
    resolve_->watcher().onRunningChange([this] {
        hostsChanged("Resolve", isResolveRunning());
        resolve_->runningChanged();
        changed();  // the Resolve rows come and go with Resolve
    });
}

bool QuilleryHelperApp::isResolveRunning() const {
    return resolve_ && resolve_->isResolveRunning();
}

// The editor that changed is left out of the list, since running already speaks for it. If
// "Premiere" quits while the other two run, others becomes "Final Cut and Resolve" and the server
// is left alone; if none runs, the server goes idle and the icon is hidden.
void QuilleryHelperApp::hostsChanged(const std::string& name, bool running) {
    std::string others;
    for (const char* other : {"Premiere", "Final Cut", "Resolve"}) {
        if (other != name && runningFlag(other)) {
            others += (others.empty() ? "" : " and ") + std::string(other);
        }
    }
    if (running) {
        const auto& status = serverManager_.status();
        // In any other status the server is left as it is, so a second editor starting does not
        // restart it under the first.
        if (status.is(ServerStatus::Simple::idle) || status.is(ServerStatus::Simple::stopped)) {
            env_.log.write(name + " launched \u2014 waking server");
            serverManager_.restart();
        }
        setInserted(true);
        return;
    }
    if (!others.empty()) {
        env_.log.write(name + " quit \u2014 " + others + " still running, server stays up");
        return;
    }
    env_.log.write(name + " quit \u2014 stopping server, hiding icon");
    serverManager_.stop(ServerStatus::idle());
    setInserted(false);
}

// Reports even when the value stays the same, as when a second editor starts.
void QuilleryHelperApp::setInserted(bool inserted) {
    isInserted_ = inserted;
    changed();
}

// Without an observer, as during the constructor, a change is only stored; menu() and isInserted()
// give the current state when asked.
void QuilleryHelperApp::changed() {
    if (appearance_) {
        appearance_();
    }
}

void QuilleryHelperApp::openLogsFolder() {
    openForUser("the logs folder", "file://" + HelperFolders::logs().string());
}

void QuilleryHelperApp::openForUser(const std::string& what, const std::string& url) {
    const auto failure = env_.urlOpener.open(url);
    if (!failure) {
        return;
    }
    env_.log.write("Could not open " + what + " (" + url + ") \u2014 " + *failure);
    if (env_.tellUser) {
        env_.tellUser("Could not open " + what, url + "\n" + *failure);
    }
}

// Builds the rows afresh on each call, so a menu already handed out keeps its old texts until it
// is asked for again. Only an enabled login item is ticked; one waiting for approval shows as off.
std::vector<MenuRow> QuilleryHelperApp::menu() {
    const bool loginOn = loginItemStatus_ == platform::LoginItemStatus::enabled;
    std::vector<MenuRow> rows = {
        MenuRow::text(serverManager_.status().menuHeaderText(env_.isFinalCut)),
        MenuRow::divider(),
        MenuRow::button("Restart Server", [this] { serverManager_.restart(); }),
        MenuRow::button("View Logs\u2026", [this] { openLogsFolder(); }),
        MenuRow::button("Open Quillery Docs", [this] { openForUser("Quillery's docs", kDocsURL); }),
        MenuRow::divider(),
        MenuRow::toggle("Launch at Login", loginOn,
                        [this, loginOn] {
                            // Acts on the state the row showed when it was built, so a click does
                            // the opposite of what the user saw.
                            if (loginOn) {
                                unregisterLoginItem();
                            } else {
                                registerLoginItem();
                            }
                            // Asks for the status instead of assuming the click worked, since
                            // registering can fail or end in a wait for approval.
                            loginItemStatus_ = env_.loginItems.status();
                            changed();
                        }),
        MenuRow::divider(),
        MenuRow::button("Quit Quillery Helper",
                        [this] {
                            // Unlike the signal path there is no wait: exitNow() follows at once
                            // and kills a server that has not ended yet.
                            serverManager_.stop(ServerStatus::stopped());
                            exitNow(0);
                        }),
    };
    addResolveRows(rows);
    return rows;
}

// "Open Quillery for Resolve" and "Connect Quillery in Resolve", right after "Open Quillery
// Docs", while Resolve runs.
void QuilleryHelperApp::addResolveRows(std::vector<MenuRow>& rows) {
    if (!resolve_) {
        return;
    }
    // Finds its place by title, so the text must stay equal to the one in menu().
    auto docs = std::find_if(rows.begin(), rows.end(),
                             [](const MenuRow& row) { return row.title == "Open Quillery Docs"; });
    auto resolveRows = resolve_->menuRows();
    // Docs is at index 4, so the new rows start at index 5, ahead of the divider. Were the title
    // not found, they would go at the end, as stepping past end() is not allowed.
    rows.insert(docs == rows.end() ? docs : docs + 1, resolveRows.begin(), resolveRows.end());
}

}  // namespace quillery::helper
