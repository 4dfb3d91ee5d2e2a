/*
 * Checks that the watchers' flags, log lines and observer calls follow launches and quits. Most
 * tests drive a fake workspace, whose scan counter shows whether a note led to a rescan; the last
 * follows a real process through ProcWorkspace on a virtual queue. The log is created in SetUp(),
 * after the temporary home, so what a test reads back are its own lines.
 */
#include "helper-app/Sources/watchers/editor_watchers.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "foundation/files.h"
#include "foundation/uuid.h"
#include "helper-app/tests/fake_workspace.h"
#include "helper-app/tests/temporary_home.h"
#include "platform/mainqueue/virtual_main_queue.h"
#include "platform/process/child_process.h"
#include "platform/tests/waiting.h"
#include "platform/workspace/proc_workspace.h"

#include <signal.h>

namespace fs = std::filesystem;
using quillery::helper::FinalCutWatcher;
using quillery::helper::LogRotator;
using quillery::helper::PremiereWatcher;
using quillery::helper::testing::FakeWorkspace;

namespace {

class WatcherTest : public ::testing::Test {
  protected:
    void SetUp() override { log_ = std::make_unique<LogRotator>("helper.log"); }

    std::string logged() {
        log_->sync();
        return fs::exists(log_->fileURL()) ? foundation::readFile(log_->fileURL()) : "";
    }
    static size_t count(const std::string& text, const std::string& needle) {
        size_t n = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
            ++n;
        }
        return n;
    }

    quillery::helper::testing::TemporaryHome temporaryHome_;
    const fs::path home_ = temporaryHome_.path();
    std::unique_ptr<LogRotator> log_;
    FakeWorkspace workspace_;
};

TEST_F(WatcherTest, TwoPremiereCopiesKeepTheFlagUntilBothHaveQuit) {
    PremiereWatcher watcher(workspace_, *log_);
    int changes = 0;
    watcher.onChange([&] { ++changes; });
    workspace_.launch(10, "com.adobe.PremierePro.24");
    workspace_.launch(11, "com.adobe.PremierePro.25");
    // The rescan still finds 11, so the flag keeps its value: two launches and this quit add up to
    // one change and one log line.
    workspace_.quit(10);
    EXPECT_TRUE(watcher.isPremiereRunning());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(count(logged(), "PremiereWatcher: isPremiereRunning = "), 1u);
    workspace_.quit(11);
    EXPECT_FALSE(watcher.isPremiereRunning());
    EXPECT_EQ(count(logged(), "PremiereWatcher: isPremiereRunning = false\n"), 1u);
}

TEST_F(WatcherTest, OtherApplicationsCauseNoRescan) {
    PremiereWatcher watcher(workspace_, *log_);
    // Taken after construction, because the constructor scans once itself.
    const int scans = workspace_.scans;
    workspace_.launch(20, "com.apple.Safari");
    // An empty identifier is turned away before the rule is asked.
    workspace_.launch(21, "");
    workspace_.launch(22, "com.adobe.Photoshop");
    EXPECT_EQ(workspace_.scans, scans);
    EXPECT_EQ(logged(), "");
}

TEST_F(WatcherTest, FinalCutMatchesItsThreeIdentifiersExactly) {
    EXPECT_TRUE(FinalCutWatcher::matches("com.apple.FinalCutTrial"));
    EXPECT_TRUE(FinalCutWatcher::matches("com.apple.FinalCutApp"));
    // This begins with "com.apple.FinalCut", one of the three identifiers, so a prefix rule like
    // Premiere's would wrongly accept it.
    EXPECT_FALSE(FinalCutWatcher::matches("com.apple.FinalCutCamera"));
    EXPECT_TRUE(PremiereWatcher::matches("com.adobe.PremierePro"));
    EXPECT_FALSE(PremiereWatcher::matches("com.adobe.PremiereRush"));

    workspace_.launch(30, "com.apple.FinalCut");  // already running: an initial value, logged
    FinalCutWatcher watcher(workspace_, true, *log_);
    EXPECT_TRUE(watcher.isFinalCutRunning());
    EXPECT_EQ(count(logged(), "FinalCutWatcher: isFinalCutRunning = true"), 1u);
}

TEST_F(WatcherTest, ADisabledFinalCutWatcherNeverChanges) {
    FinalCutWatcher watcher(workspace_, false, *log_);
    workspace_.launch(40, "com.apple.FinalCut");
    EXPECT_FALSE(watcher.isFinalCutRunning());
    // Not even the initial scan takes place, and the launch goes unheard because no observer was
    // registered.
    EXPECT_EQ(workspace_.scans, 0);
    EXPECT_EQ(logged().find("FinalCutWatcher"), std::string::npos);
}

TEST_F(WatcherTest, FollowsARealStandInPremiereProcess) {
    // A name of its own, so that stand-ins of other tests running at the same time do not count.
    const std::string name = "premiere-" + foundation::makeUUID().substr(0, 8);
    // The copy gives the process a name of its own, which the workspace below maps to a Premiere
    // identifier.
    fs::copy_file("/bin/sleep", home_ / name);
    platform::VirtualMainQueue queue;
    platform::ProcWorkspace workspace(queue, {{name, "com.adobe.PremierePro.25"}});
    PremiereWatcher watcher(workspace, *log_);
    EXPECT_FALSE(watcher.isPremiereRunning());
    std::optional<platform::Termination> exit;
    auto editor = platform::ChildProcess::start(queue, {home_ / name, {"30"}, "/", {}}, {}, {},
                                                [&](auto t) { exit = t; });
    // The process is real but the workspace runs on the virtual queue, so the clock has to be
    // advanced before the launch is noticed.
    queue.advance(1.0);
    EXPECT_TRUE(watcher.isPremiereRunning());
    editor->sendSignal(SIGKILL);
    // The kill takes real time. Advancing the clock before the exit has arrived could let a scan
    // still find the process.
    ASSERT_TRUE(platform::testing::runUntil(queue, [&] { return exit.has_value(); }));
    queue.advance(1.0);
    EXPECT_FALSE(watcher.isPremiereRunning());
    const auto text = logged();
    EXPECT_LT(text.find("isPremiereRunning = true"), text.find("isPremiereRunning = false"));
}

}  // namespace
