/*
 * Runs the helper app inside the test process with time, editors, login item and opener under the
 * test's control, while the server is a real child process running a shell script. A test calls
 * boot(), lets the fake workspace launch or quit an editor, and advances the virtual queue,
 * without which timed work does not happen. It then reads the outcome from the menu, the icon, the
 * server's status and the log file. Home folder and fakes outlive the app, so resetting app_ and
 * booting again plays a second start of the helper on the same machine.
 */
#include "helper-app/Sources/app/helper_app.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "foundation/files.h"
#include "foundation/uuid.h"
#include "helper-app/tests/fake_workspace.h"
#include "helper-app/tests/installers/isolated_child.h"
#include "helper-app/tests/menu_rows.h"
#include "helper-app/tests/temporary_home.h"
#include "platform/mainqueue/virtual_main_queue.h"
#include "platform/testing/recording_opener.h"
#include "platform/tests/waiting.h"

namespace fs = std::filesystem;
using quillery::helper::LogRotator;
using quillery::helper::MenuRow;
using quillery::helper::QuilleryHelperApp;
using quillery::helper::ServerStatus;
using quillery::helper::StatusColour;
using quillery::helper::testing::FakeWorkspace;

namespace {

// Keeps the login item's state in memory. The fixture owns it, so the state carries over from one
// boot to the next as a system's would. The counter tells a second registration apart from an item
// that merely stayed enabled.
class FakeLoginItems final : public platform::LoginItems {
  public:
    platform::LoginItemStatus current = platform::LoginItemStatus::notRegistered;
    int registrations = 0;
    platform::LoginItemStatus status() const override { return current; }
    void registerItem() override {
        ++registrations;
        current = platform::LoginItemStatus::enabled;
    }
    void unregisterItem() override { current = platform::LoginItemStatus::notRegistered; }
};

using platform::testing::RecordingOpener;

// Owns everything the app is given, and the app itself. Tests that need a different script, login
// item or prior state set it up before calling boot().
class HelperAppTest : public ::testing::Test {
  protected:
    void SetUp() override {
        log_ = std::make_unique<LogRotator>("helper.log");
        script_ = home_ / "server.sh";
        // With exec the shell becomes the sleep and keeps its pid, so a signal to the server's pid
        // ends it and leaves no child of the shell behind.
        std::ofstream(script_) << "exec sleep 600\n";
    }
    void TearDown() override {
        // Done while app_ can still name the pid. SIGKILL also ends the server that ignores
        // SIGTERM, which would otherwise sleep on for up to 600 seconds.
        if (app_ && app_->serverManager().process()) {
            ::kill(app_->serverManager().process()->pid(), SIGKILL);
        }
        app_.reset();
    }

    // Reset app_ before a second call: the assignment builds the new app first and destroys the
    // old one afterwards, so two would be alive at once. The exit callback only records the
    // status, which lets the test go on after the app has asked to exit.
    void boot(bool finalCut = false) {
        app_ = std::make_unique<QuilleryHelperApp>(QuilleryHelperApp::Environment{
            queue_, workspace_, *loginItemsInUse_, opener_,
            [this](int status) { exits_.push_back(status); }, finalCut, "/bin/sh", script_, 0,
            *log_, nullptr, std::nullopt,
            [this](const std::string& title, const std::string& text) {
                told_.push_back(title + ": " + text);
            }});
    }
    // Returns the log's messages without their first word, so that "X Login item already enabled"
    // gives "Login item already enabled". A line without a space is kept whole, since npos + 1
    // wraps to 0. No log file gives no lines.
    std::vector<std::string> lines() {
        // Lines still waiting to be written would be missing from the file without this.
        log_->sync();
        std::vector<std::string> messages;
        std::istringstream in(fs::exists(log_->fileURL()) ? foundation::readFile(log_->fileURL())
                                                          : "");
        for (std::string line; std::getline(in, line);) {
            messages.push_back(line.substr(line.find(' ') + 1));
        }
        return messages;
    }
    // Builds the menu anew at each call, so a row's title and tick are those of this moment; a row
    // kept from before a click would show the old state.
    MenuRow row(const std::string& title) {
        return quillery::helper::testing::rowTitled(app_->menu(), title);
    }

    quillery::helper::testing::TemporaryHome temporaryHome_;
    const fs::path home_ = temporaryHome_.path();
    fs::path script_;
    platform::VirtualMainQueue queue_;
    FakeWorkspace workspace_;
    FakeLoginItems loginItems_;
    // Read when boot() runs. A test that wants another login item points this at it before
    // booting.
    platform::LoginItems* loginItemsInUse_ = &loginItems_;
    RecordingOpener opener_;
    std::vector<int> exits_;
    std::vector<std::string> told_;  // what the user was told
    std::unique_ptr<LogRotator> log_;
    // Declared last and so destroyed first, before the queue, the fakes and the log it was given.
    std::unique_ptr<QuilleryHelperApp> app_;
};

TEST_F(HelperAppTest, AFirstLaunchWithoutAnEditorRegistersTheLoginItemAndStaysIdle) {
    boot();
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"First launch \u2014 login item registered, marker created",
                                        "Login item already enabled",
                                        "Helper boot \u2014 Premiere closed, staying idle"}));
    EXPECT_TRUE(fs::exists(home_ / ".local/share/Quillery/.first-launch-done"));
    EXPECT_TRUE(fs::is_directory(home_ / ".local/state/Quillery"));
    EXPECT_FALSE(app_->isInserted());
    EXPECT_EQ(app_->serverManager().status(), ServerStatus::idle());
    EXPECT_EQ(app_->menu()[0].title, "Idle (Premiere not running)");

    app_.reset();
    // Removes the first start's lines, so that the comparison below covers the second start alone.
    fs::remove(log_->fileURL());
    boot(true);  // the marker is there: no first-launch branch
    // With finalCut set the idle line speaks of any editor, not of Premiere alone.
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"Login item already enabled",
                                        "Helper boot \u2014 no editor running, staying idle"}));
}

// A marker that cannot be made is said so, never "created", and does not register the login item
// at every start: the second start finds the item as the user left it (turned off) and leaves it.
TEST_F(HelperAppTest, AMarkerThatCannotBeMadeIsLoggedAndTheLoginItemIsRegisteredOnce) {
    const auto support = home_ / ".local/share/Quillery";
    const auto marker = support / ".first-launch-done";
    struct Case {
        fs::path readOnly;
        std::string why;
    };
    // The order matters. The first case needs the Quillery folder to be absent, so that making it
    // is what fails; the second creates that folder and makes it read-only, so that creating the
    // marker fails instead.
    const Case cases[] = {
        {home_ / ".local/share", "cannot make " + support.string() + ": Read-only file system"},
        {support, "cannot create " + marker.string() + ": Read-only file system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readOnly.string());
        fs::remove(log_->fileURL());
        fs::create_directories(c.readOnly);
        // The log's writer thread ends first: a fork keeps only the thread that forks, and the
        // thread sanitizer allows no thread to start after a fork of a process with several.
        log_.reset();
        // The count of registrations comes back as the child's status. What the child does to
        // loginItems_ ends with it, so the count begins at 0 again for the next case, while the
        // log it wrote stays on disk for the parent to read.
        const int registrations = quillery::helper::testing::runIsolated([&] {
            if (!quillery::helper::testing::makeReadOnly(c.readOnly.c_str())) {
                return quillery::helper::testing::kNotIsolated;
            }
            log_ = std::make_unique<LogRotator>("helper.log");
            boot();
            app_.reset();
            loginItems_.current = platform::LoginItemStatus::disabled;  // the user unticked it
            boot();
            // The child ends right after this, and the parent can only check lines that have
            // reached the file.
            log_->sync();
            return loginItems_.registrations;
        });
        // lines() goes through log_, so the parent needs a rotator again after giving up its own
        // before the fork.
        log_ = std::make_unique<LogRotator>("helper.log");
        if (registrations == quillery::helper::testing::kNotIsolated) {
            GTEST_SKIP() << "namespaces are not allowed here";
        }
        EXPECT_EQ(registrations, 1);
        std::vector<std::string> firstLaunchLines;
        for (const auto& line : lines()) {
            // "LoginItem" is written without a space on purpose of the match: status lines such as
            // "Login item already enabled" do not pass this filter.
            if (line.starts_with("First launch") || line.starts_with("LoginItem")) {
                firstLaunchLines.push_back(line);
            }
        }
        // The first two lines come from the first start, the third from the second. Without a
        // marker the second start tries to make it again, but no second "registered" line may
        // follow.
        EXPECT_EQ(firstLaunchLines,
                  (std::vector<std::string>{"First launch \u2014 marker not created: " + c.why,
                                            "First launch \u2014 login item registered",
                                            "First launch \u2014 marker not created: " + c.why}));
        EXPECT_FALSE(fs::exists(marker));
    }
}

TEST_F(HelperAppTest, AnEditorWakesTheServerAndItsQuitStopsIt) {
    boot();
    workspace_.launch(100, "com.adobe.PremierePro.25");
    EXPECT_TRUE(app_->isInserted());
    // The icon shows as soon as the editor launches, but the server counts as running only after
    // some virtual time. Quitting needs no such step: the status is idle at once.
    queue_.advance(0.2);
    EXPECT_EQ(app_->serverManager().status(), ServerStatus::running());
    workspace_.quit(100);
    EXPECT_FALSE(app_->isInserted());
    EXPECT_EQ(app_->serverManager().status(), ServerStatus::idle());
    const auto log = lines();
    const std::vector<std::string> expected = {
        "PremiereWatcher: isPremiereRunning = true", "Premiere launched \u2014 waking server",
        "User-requested restart", "PremiereWatcher: isPremiereRunning = false",
        "Premiere quit \u2014 stopping server, hiding icon"};
    // Checks that the expected lines occur in this order while allowing others between them. If
    // "User-requested restart" were missing, at would stop at 2 and never reach 5.
    size_t at = 0;
    for (const auto& line : log) {
        if (at < expected.size() && line == expected[at]) {
            ++at;
        }
    }
    EXPECT_EQ(at, expected.size()) << ::testing::PrintToString(log);
}

// The menu's first row and the icon follow a real server: idle, running, a crash and its restart.
TEST_F(HelperAppTest, TheMenuHeaderAndIconFollowTheServer) {
    boot();
    const auto header = [this] { return app_->menu().front().title; };
    EXPECT_EQ(header(), "Idle (Premiere not running)");
    EXPECT_EQ(app_->iconColour(), StatusColour::grey);

    workspace_.launch(5, "com.adobe.PremierePro");
    queue_.advance(0.2);
    EXPECT_EQ(header(), "Server running on :9876");
    EXPECT_EQ(app_->iconColour(), StatusColour::green);

    const auto server = app_->serverManager().process();
    ASSERT_TRUE(server);
    ::kill(server->pid(), SIGKILL);
    // The kill is noticed in real time but handled on the virtual queue, so each turn advances
    // both a little, for at most 500 turns. Leaving at the first change of status keeps the
    // restart from being due before the header is read.
    for (int i = 0; i < 500 && app_->serverManager().status() == ServerStatus::running(); ++i) {
        queue_.advance(0.01);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(header(), "Restarting (attempt 1)\u2026");
    EXPECT_EQ(app_->iconColour(), StatusColour::yellow);

    // Enough virtual time for the first restart's delay to pass and for the new server to count as
    // running.
    queue_.advance(1.5);
    EXPECT_EQ(header(), "Server running on :9876");
    workspace_.quit(5);
    EXPECT_EQ(header(), "Idle (Premiere not running)");
    EXPECT_EQ(app_->iconColour(), StatusColour::grey);
}

TEST_F(HelperAppTest, AnotherEditorStillRunningKeepsTheServerUp) {
    boot(true);
    workspace_.launch(1, "com.apple.FinalCut");
    workspace_.launch(2, "com.adobe.PremierePro");
    queue_.advance(0.2);
    // Quits by pid: 2 is Premiere, and 1, Final Cut, is still there to need the server.
    workspace_.quit(2);
    EXPECT_TRUE(app_->isInserted());
    EXPECT_EQ(app_->serverManager().status(), ServerStatus::running());
    EXPECT_EQ(lines().back(), "Premiere quit \u2014 Final Cut still running, server stays up");
}

TEST_F(HelperAppTest, AServerInTroubleIsNotWokenButTheIconShows) {
    boot();
    app_->serverManager().setStatus(ServerStatus::portInUse());
    workspace_.launch(3, "com.adobe.PremierePro");
    EXPECT_TRUE(app_->isInserted());
    // Five times the 0.2 s after which a woken server is running in the other tests, so an
    // unchanged status means none was started.
    queue_.advance(1);
    EXPECT_EQ(app_->serverManager().status(), ServerStatus::portInUse());
}

TEST_F(HelperAppTest, EndingSignalsStopTheServerAndExitAfterHalfASecondWithNoServerLeft) {
    // An ignored signal stays ignored across exec, so the sleep does not react to SIGTERM either.
    // This replaces the fixture's script and has to be written before a server starts.
    std::ofstream(script_) << "trap '' TERM\nexec sleep 600\n";  // a server that ignores SIGTERM
    // Launched before boot(), so each app in this test starts with Premiere already open.
    workspace_.launch(4, "com.adobe.PremierePro");
    boot();
    for (const char* signal : {"SIGTERM", "SIGINT", "SIGHUP", "SIGQUIT"}) {
        SCOPED_TRACE(signal);
        exits_.clear();
        app_->serverManager().restart();
        queue_.advance(0.2);
        ASSERT_EQ(app_->serverManager().status(), ServerStatus::running());
        const auto server = app_->serverManager().process();
        // A SIGTERM before the trap would end the server there and then.
        ASSERT_TRUE(platform::testing::runUntil(queue_, [&] {
            return platform::testing::inSignalSet(server->pid(), "SigIgn", SIGTERM);
        }));

        queue_.raiseTerminationSignal(signal);
        EXPECT_EQ(app_->serverManager().status(), ServerStatus::stopped());
        // The exit comes half a second after the signal: nothing at 0.4 s, status 0 once another
        // 0.1 s has passed. The server's status is "stopped" from the start of that wait.
        queue_.advance(0.4);
        EXPECT_TRUE(exits_.empty());
        queue_.advance(0.1);
        EXPECT_EQ(exits_, std::vector<int>{0});
        // The earlier server's exit may be logged at any moment, as ignored; the rest is in order.
        auto log = lines();
        std::erase_if(log, [](const std::string& line) {
            return line.ends_with("was started \u2014 ignored");
        });
        ASSERT_GE(log.size(), 2u);
        // The log grows over all four signals, so this round's lines are read from its end: the
        // shutdown line, then the SIGKILL with the pid of this round's server.
        EXPECT_EQ(log[log.size() - 2], std::string(signal) + " received \u2014 graceful shutdown");
        EXPECT_EQ(log.back(),
                  "SIGKILL sent to pid " + std::to_string(server->pid()) + " (helper exiting)");
        EXPECT_TRUE(platform::testing::waitUntilGone(server->pid()));
        // The test's process goes on, so the next signal is taken as a new one.
        app_.reset();
        boot();
    }
}

TEST_F(HelperAppTest, TheMenuRowsAndTheirActions) {
    boot();
    std::vector<std::string> titles;
    for (const auto& r : app_->menu()) {
        titles.push_back(r.title);
    }
    // The empty titles are part of the expected layout, so a group of rows that moves or loses its
    // separation fails here too.
    EXPECT_EQ(titles, (std::vector<std::string>{"Idle (Premiere not running)", "", "Restart Server",
                                                "View Logs\u2026", "Open Quillery Docs", "",
                                                "Launch at Login", "", "Quit Quillery Helper"}));
    // Ticked without a click, because boot() was a first launch and registered the item.
    EXPECT_TRUE(row("Launch at Login").on);
    row("Launch at Login").activate();
    EXPECT_FALSE(row("Launch at Login").on);
    row("View Logs\u2026").activate();
    row("Open Quillery Docs").activate();
    EXPECT_EQ(opener_.opened,
              (std::vector<std::string>{"file://" + (home_ / ".local/state/Quillery").string(),
                                        QuilleryHelperApp::kDocsURL}));
    row("Quit Quillery Helper").activate();
    // No advance of the queue is needed: with no server running, Quit asks to exit at once.
    EXPECT_EQ(exits_, std::vector<int>{0});
}

// The user's choice of "Launch at Login" against the real autostart entry: the first launch
// registers it, and every later start keeps what the user last chose, logging it in one line.
TEST_F(HelperAppTest, TheLoginItemStaysAsTheUserLeftIt) {
    const auto config = home_ / "config";  // not ~/.config: the XDG variable is honoured
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const fs::path executable = "/opt/Quillery Helper/bin/quillery-helper";
    // Handed to the app by reference, so it has to outlive each app that uses it; the loop resets
    // app_ before replacing it.
    std::optional<platform::XdgLoginItems> items;  // one per start, as in the helper
    const auto entry = config / "autostart/quillery-helper.desktop";

    enum class Step { start, untick, tick, deleteEntry, fifoEntry, endlessEntry, hugeEntry };
    struct Case {
        Step step;
        std::vector<std::string> lines;  // the login-item lines the step logs
        bool on;                         // the toggle afterwards
        std::optional<bool> hidden;      // none: no entry file afterwards
    };
    const std::string chose = "Login item turned off by the user \u2014 left off";
    const std::string absent = "Login item not registered \u2014 left off";
    // One continuous story, not independent cases: each step starts from the entry file the step
    // before left. Unticking keeps the file with Hidden=true, so the next start reports the user's
    // choice; deleting the file gives "not registered" instead, and neither start turns the item
    // on again.
    const std::vector<Case> cases = {
        {Step::start,
         {"First launch \u2014 login item registered, marker created",
          "Login item already enabled"},
         true,
         false},
        {Step::untick, {}, false, true},
        {Step::start, {chose}, false, true},
        {Step::start, {chose}, false, true},
        {Step::tick, {}, true, false},
        {Step::start, {"Login item already enabled"}, true, false},
        {Step::untick, {}, false, true},
        {Step::deleteEntry, {absent}, false, std::nullopt},
        {Step::tick, {}, true, false},
        {Step::fifoEntry,
         {"Login item " + entry.string() + " unreadable: is not a regular file", absent},
         false,
         std::nullopt},
        {Step::endlessEntry,
         {"Login item " + entry.string() + " unreadable: is not a regular file", absent},
         false,
         std::nullopt},
        {Step::hugeEntry,
         {"Login item " + entry.string() + " unreadable: is larger than 65536 bytes", absent},
         false,
         std::nullopt},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("step " + std::to_string(i));
        app_.reset();
        fs::remove(log_->fileURL());
        items.emplace("quillery-helper", executable,
                      [this](const std::string& line) { log_->write(line); });
        loginItemsInUse_ = &*items;
        std::error_code ignored;
        switch (c.step) {
            case Step::untick:
            case Step::tick:
                boot();
                // The toggle must stand opposite to the step's aim before the click: an untick
                // needs it on, a tick needs it off.
                ASSERT_EQ(row("Launch at Login").on, c.step == Step::untick);
                log_->sync();
                // Drops what the start itself logged, so that c.lines holds only what the click
                // adds, which is nothing.
                fs::remove(log_->fileURL());
                row("Launch at Login").activate();
                break;
            case Step::deleteEntry:
                fs::remove(entry);
                boot();
                break;
            case Step::fifoEntry:
                // The tick before this left a regular file, and mkfifo fails on a name that
                // exists.
                fs::remove(entry);
                ASSERT_EQ(mkfifo(entry.c_str(), 0600), 0);  // would block an ordinary read
                boot();
                break;
            case Step::endlessEntry:
                fs::remove(entry, ignored);
                // The link leads to a device that never reaches an end, so reading it until the
                // end would not return. It is refused for its type, before size matters.
                fs::create_symlink("/dev/zero", entry);
                boot();
                break;
            case Step::hugeEntry:
                // Makes 100,017 bytes, above the limit of 65,536. The link of the step before is
                // gone by now; otherwise this would write through it and not make a regular file.
                std::ofstream(entry) << "[Desktop Entry]\n" << std::string(100000, '#') << "\n";
                boot();
                break;
            default:
                boot();
        }
        std::vector<std::string> loginLines;
        for (const auto& line : lines()) {
            if (line.starts_with("Login item") || line.starts_with("First launch")) {
                loginLines.push_back(line);
            }
        }
        EXPECT_EQ(loginLines, c.lines);
        EXPECT_EQ(row("Launch at Login").on, c.on);
        if (!c.hidden) {  // left as it was, never written again
            // symlink_status looks at the entry itself and not at what a link leads to, so this
            // tells whether the helper left the link in place.
            EXPECT_EQ(fs::exists(fs::symlink_status(entry)), c.step != Step::deleteEntry);
            fs::remove(entry, ignored);
            continue;
        }
        ASSERT_TRUE(fs::is_regular_file(entry));
        const auto text = foundation::readFile(entry);
        // The executable's path contains a space and must appear in TryExec as it is, without
        // quotes; the line breaks around it make the match a whole line.
        EXPECT_NE(text.find("\nTryExec=" + executable.string() + "\n"), std::string::npos) << text;
        // Compared both ways: Hidden=true must be there after an untick and must be gone after a
        // tick.
        EXPECT_EQ(text.find("Hidden=true") != std::string::npos, *c.hidden) << text;
    }
}

// "View Logs…" and "Open Quillery Docs" where nothing can open them: a line in the log and a
// notice to the user who clicked, where before nothing happened at all.
TEST_F(HelperAppTest, AnOpenThatFailsIsLoggedAndToldToTheUser) {
    boot();
    // Set after boot() and still seen by the app, which uses the fixture's opener and no copy of
    // it.
    opener_.failure = "no application for folders";
    row("View Logs\u2026").activate();
    row("Open Quillery Docs").activate();
    const auto logs = "file://" + (home_ / ".local/state/Quillery").string();
    const std::string docs = QuilleryHelperApp::kDocsURL;
    const auto log = lines();
    // Searched for, since the log also holds the lines of the start.
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "Could not open the logs folder (" + logs +
                            ") \u2014 no application for folders"),
              log.end());
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "Could not open Quillery's docs (" + docs +
                            ") \u2014 no application for folders"),
              log.end());
    // Exactly one notice for each click, in click order. The fixture joins title and text with ":
    // ", so the text is the address, a line break and the opener's reason.
    EXPECT_EQ(told_,
              (std::vector<std::string>{
                  "Could not open the logs folder: " + logs + "\nno application for folders",
                  "Could not open Quillery's docs: " + docs + "\nno application for folders"}));
    opener_.failure.reset();
    row("View Logs\u2026").activate();
    EXPECT_EQ(told_.size(), 2u) << "an open that worked tells nothing";
}

}  // namespace
