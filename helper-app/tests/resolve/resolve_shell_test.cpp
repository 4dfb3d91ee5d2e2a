#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "helper-app/Sources/app/helper_app.h"
#include "helper-app/tests/menu_rows.h"
#include "helper-app/tests/resolve/recording_panel.h"
#include "helper-app/tests/resolve/resolve_test_support.h"
#include "platform/testing/recording_opener.h"
#include "platform/tests/waiting.h"

using quillery::helper::MenuRow;
using quillery::helper::QuilleryHelperApp;
using quillery::helper::ResolvePanel;
using quillery::helper::ResolveServices;
using quillery::helper::testing::kResolvePid;
using quillery::helper::testing::RecordingPanel;

namespace {

// Reports the login item as enabled and ignores changes, so a test leaves the machine's own login
// items alone.
class NoLoginItems final : public platform::LoginItems {
  public:
    platform::LoginItemStatus status() const override { return platform::LoginItemStatus::enabled; }
    void registerItem() override {}
    void unregisterItem() override {}
};

class ResolveShellTest : public quillery::helper::testing::ResolveTestBase {
  protected:
    void SetUp() override {
        ResolveTestBase::SetUp();
        script_ = home_.path() / "server.sh";
        // exec replaces the shell with sleep, so the pid the app knows is the sleeping process
        // itself and killing it leaves no child behind. The temporary stream closes at the end of
        // the statement, so the script is complete before it is run.
        std::ofstream(script_) << "exec sleep 600\n";
    }
    void TearDown() override {
        // A test may end without an app or with no server running, so both are checked. The server
        // is killed while the app still exists to give its pid.
        if (app_ && app_->serverManager().process()) {
            ::kill(app_->serverManager().process()->pid(), SIGKILL);
        }
        app_.reset();
    }
    // A null launcher stands for a platform that cannot start scripts in Resolve. The server
    // command is /bin/sh with the script from SetUp().
    void boot(std::shared_ptr<platform::ConnectorLauncher> launcher = nullptr) {
        app_ = std::make_unique<QuilleryHelperApp>(QuilleryHelperApp::Environment{
            queue_, workspace_, loginItems_, opener_, [](int) {}, false, "/bin/sh", script_, 0,
            *log_, nullptr,
            ResolveServices{http_, defaults_, [this]() -> ResolvePanel& { return panel_; }, true,
                            std::move(launcher)},
            [this](const std::string& title, const std::string& text) {
                told_.push_back(title + ": " + text);
            }});
    }
    MenuRow row(const std::string& title) {
        return quillery::helper::testing::rowTitled(app_->menu(), title);
    }
    std::vector<std::string> titles() {
        std::vector<std::string> rows;
        for (const auto& row : app_->menu()) {
            // Dividers are written as "--", so one list of strings shows the order of the rows and
            // their grouping.
            rows.push_back(row.kind == MenuRow::Kind::divider ? "--" : row.title);
        }
        return rows;
    }
    // Compares whole lines, so a longer line that merely contains the text does not count.
    bool logged(const std::string& line) {
        const auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }

    std::filesystem::path script_;
    NoLoginItems loginItems_;
    platform::testing::RecordingOpener opener_;
    RecordingPanel panel_;
    std::vector<std::string> told_;  // what the user was told
    std::unique_ptr<QuilleryHelperApp> app_;
};

// Answers every attempt with one outcome.
class OneOutcomeLauncher final : public platform::ConnectorLauncher {
  public:
    explicit OneOutcomeLauncher(std::string outcome) : outcome_(std::move(outcome)) {}
    platform::ConnectorLaunch launch() override { return {outcome_, ""}; }
    bool isAllowed() override { return true; }
    void askForPermission() override {}
    // No outcome counts as a refusal and permission is always granted, so the cases differ in the
    // launch outcome alone.
    bool isRefusal(const std::string&) const override { return false; }
    std::string permissionName() const override { return "scripting"; }
    std::string permissionPlace() const override { return "preferences"; }

  private:
    std::string outcome_;
};

TEST_F(ResolveShellTest, ResolveWakesTheServerAndBringsItsRowsUntilItQuits) {
    boot();
    EXPECT_FALSE(app_->isInserted());
    launchResolve();
    EXPECT_TRUE(logged("Resolve launched \u2014 waking server"));
    EXPECT_TRUE(app_->isInserted());
    const std::vector<std::string> running = {"",
                                              "--",
                                              "Restart Server",
                                              "View Logs\u2026",
                                              "Open Quillery Docs",
                                              "Open Quillery for Resolve",
                                              "Connect Quillery in Resolve",
                                              "--",
                                              "Launch at Login",
                                              "--",
                                              "Quit Quillery Helper"};
    auto rows = titles();
    // The status text is blanked to match the empty first entry above, which leaves its wording
    // out of this test.
    rows[0].clear();  // the status text
    EXPECT_EQ(rows, running);

    answer(R"({"bridge": {"pid": 812, "port": 640}, "openSeq": 1})");
    // The show is the second call; the first hands the panel its latest registry.
    EXPECT_EQ(panel_.calls[1], R"(show {"bridge":{"pid":812,"port":640},"openSeq":1})");
    quitResolve();
    EXPECT_TRUE(logged("Resolve quit \u2014 stopping server, hiding icon"));
    EXPECT_FALSE(app_->isInserted());
    EXPECT_EQ(panel_.calls.back(), "hide");
    // The two Resolve rows go and the rest stay: 11 rows become 9.
    EXPECT_EQ(titles().size(), running.size() - 2);
}

TEST_F(ResolveShellTest, ResolveRunningAtBootStartsTheServerAndCountsAsAnEditor) {
    // Launched before the app exists, so the app has to find Resolve already running; no launch
    // event reaches it.
    launchResolve();
    boot();
    EXPECT_TRUE(app_->isInserted());
    EXPECT_FALSE(logged("Helper boot \u2014 Premiere closed, staying idle"));
    EXPECT_EQ(http_.started, 1) << "the first request goes out during boot";
    // Premiere comes and goes while Resolve stays open; its quit must not stop the server that
    // Resolve still needs.
    workspace_.launch(7, "com.adobe.PremierePro.25");
    workspace_.quit(7);
    EXPECT_TRUE(logged("Premiere quit \u2014 Resolve still running, server stays up"));
    EXPECT_EQ(workspace_.applications.front().processIdentifier, kResolvePid);
}

// "Connect Quillery in Resolve" from the menu: its line in the log as before, and the user who
// clicked is told when it failed, where before only the log knew.
TEST_F(ResolveShellTest, AConnectFromTheMenuThatFailsIsToldToTheUser) {
    const std::string title = "Could not connect Quillery in Resolve: ";
    struct Case {
        const char* outcome;  // none: no launcher on this platform
        std::vector<std::string> told;
    };
    // A successful click tells the user nothing. A failed one repeats the log line after the
    // title, and a missing launcher gives a sentence of its own, different from its log line.
    const std::vector<Case> cases = {
        {"clicked", {}},
        {"no-menu", {title + "ResolveWatcher: connect (menu) \u2192 no-menu"}},
        {nullptr,
         {title + "There is no way to start scripts in DaVinci Resolve on this platform."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome != nullptr ? c.outcome : "no launcher");
        // The previous app is destroyed first; otherwise boot() would build the new one while the
        // old one still existed.
        app_.reset();
        told_.clear();
        boot(c.outcome != nullptr ? std::make_shared<OneOutcomeLauncher>(c.outcome) : nullptr);
        launchResolve();
        row("Connect Quillery in Resolve").activate();
        const std::string line =
            c.outcome != nullptr ? std::string("ResolveWatcher: connect (menu) \u2192 ") + c.outcome
                                 : "ResolveWatcher: connect (menu) \u2192 no way to start "
                                   "scripts in Resolve on this platform";
        ASSERT_TRUE(platform::testing::runUntil(queue_, [&] { return logged(line); }));
        // The log line may come before the message to the user. Waiting for the connects and then
        // emptying the queue lets that message arrive, which matters most for "clicked", where an
        // empty list checked too early would prove nothing.
        app_->resolve()->watcher().waitForConnects();
        queue_.runUntilIdle();
        EXPECT_EQ(told_, c.told);
        // Ends the case with Resolve closed, so the next app boots without it and sees a fresh
        // launch.
        quitResolve();
    }
}

}  // namespace
