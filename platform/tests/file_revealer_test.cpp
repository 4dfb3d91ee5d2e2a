/*
 * Exercises reveals over a session bus, with a stub file manager that shows the item, fails or is
 * absent, and an opener that records the folder opened instead. A reveal answers through a
 * callback, so each test runs the main loop until the answer arrives or time runs out, and then
 * checks it. The last test uses the desktop's own opener, with the folders where it would find
 * applications pointed at an empty one.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/mainqueue/main_queue.h"
#include "platform/reveal/file_revealer.h"
#include "platform/testing/recording_opener.h"
#include "platform/tests/stub_file_manager.h"

namespace fs = std::filesystem;

namespace {

using platform::testing::RecordingOpener;
using platform::testing::StubFileManager;

class FileRevealerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test's body from running at all.
        if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
            GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
        }
    }
    // Runs the main loop until `done` or `limit` seconds.
    void runUntil(const std::function<bool()>& done, double limit = 5.0) {
        auto check = queue_.repeatEvery(0.02, [&] {
            if (done()) {
                queue_.quit();
            }
        });
        // Ends the loop even when nothing answers, so returning does not mean `done` held: callers
        // check for the answer themselves.
        auto guard = queue_.postAfter(limit, [&] { queue_.quit(); });
        queue_.run();
        // Both timers refer to this call's arguments or could stop a later run of the same queue,
        // so neither may outlive the call.
        check->cancel();
        guard->cancel();
    }

    platform::GLibMainQueue queue_;
    RecordingOpener opener_;
    // Built from opener_, which therefore has to be declared before it.
    platform::FileManagerRevealer revealer_{opener_};
};

// Each way a reveal goes: the file manager shows the item, or the folder opens in its place, or
// neither can, and then the reveal answers why, never success.
TEST_F(FileRevealerTest, TheRevealAnswersWhetherAnythingShowedTheItem) {
    enum class FileManager { answers, fails, absent };
    struct Case {
        const char* name;
        FileManager fileManager;
        std::optional<std::string> openerFailure;
        std::vector<std::string> shown;   // by the file manager
        std::vector<std::string> opened;  // by the fallback
        std::optional<std::string> failure;
    };
    const std::vector<Case> cases = {
        {"the file manager shows it",
         FileManager::answers,
         std::nullopt,
         {"file:///tmp/a%20folder/clip%20%231.mov"},
         {},
         std::nullopt},
        {"no file manager: the folder opens",
         FileManager::absent,
         std::nullopt,
         {},
         {"file:///tmp/a%20folder"},
         std::nullopt},
        {"a file manager that fails: the folder opens",
         FileManager::fails,
         std::nullopt,
         {"file:///tmp/a%20folder/clip%20%231.mov"},
         {"file:///tmp/a%20folder"},
         std::nullopt},
        {"nothing can show it",
         FileManager::absent,
         "no handler",
         {},
         {"file:///tmp/a%20folder"},
         "no file manager showed it"},
        {"a failing file manager and nothing to open the folder",
         FileManager::fails,
         "no handler",
         {"file:///tmp/a%20folder/clip%20%231.mov"},
         {"file:///tmp/a%20folder"},
         "no file manager showed it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one opener, so what the last case recorded and its failure are replaced
        // first.
        opener_.opened.clear();
        opener_.failure = c.openerFailure;
        // Lives for one case only, so that the stub of a case that answers is gone before the next
        // one expects no file manager.
        std::optional<StubFileManager> fileManager;
        if (c.fileManager != FileManager::absent) {
            fileManager.emplace(c.fileManager == FileManager::fails);
        }
        // The outer optional says whether the callback ran, the inner one holds its failure: a
        // success is an outer value with nothing inside.
        std::optional<std::optional<std::string>> answer;
        // The space and the # have to arrive as %20 and %23; a bare # would start a URI's fragment
        // and cut the file name short.
        revealer_.reveal("/tmp/a folder/clip #1.mov", [&](auto failure) { answer = failure; });
        runUntil([&] { return answer.has_value(); });
        ASSERT_TRUE(answer) << "no answer";
        EXPECT_EQ(fileManager ? fileManager->shown : std::vector<std::string>{}, c.shown);
        EXPECT_EQ(opener_.opened, c.opened);
        // Stops here on a mismatch, because the checks below read the failure's text.
        ASSERT_EQ(answer->has_value(), c.failure.has_value()) << answer->value_or("");
        if (c.failure) {
            // The answer carries both reasons, the file manager's first and the opener's last, as
            // in "no file manager showed it...; no handler".
            EXPECT_TRUE((*answer)->starts_with(*c.failure)) << **answer;
            EXPECT_TRUE((*answer)->ends_with("; " + *c.openerFailure)) << **answer;
        }
    }
}

// "folder/" is the folder itself: its parent opens with it selected.
TEST_F(FileRevealerTest, AFolderWithATrailingSlashIsTheFolder) {
    bool answered = false;
    // No stub runs here, so the fallback's folder shows how the path was read. The plain
    // parent_path of "/tmp/projects/cut/" is "/tmp/projects/cut", so the slash has to be dropped
    // before the parent is taken.
    revealer_.reveal("/tmp/projects/cut/", [&](auto) { answered = true; });
    runUntil([&] { return answered; });
    EXPECT_EQ(opener_.opened, std::vector<std::string>{"file:///tmp/projects"});
}

// The desktop's own opener where no application handles folders: its failure reaches the caller.
TEST_F(FileRevealerTest, TheDesktopOpenerWithoutAnyHandlerSaysSo) {
    const auto empty = fs::temp_directory_path() / ("no-handlers-" + std::to_string(getpid()));
    fs::create_directories(empty);
    // Applications and their defaults are looked up under these folders, so they are redirected
    // before the opener is made and used.
    setenv("XDG_DATA_HOME", empty.c_str(), 1);
    setenv("XDG_DATA_DIRS", empty.c_str(), 1);
    setenv("XDG_CONFIG_HOME", empty.c_str(), 1);
    setenv("XDG_CONFIG_DIRS", empty.c_str(), 1);
    platform::GioUrlOpener desktop;
    // Asked directly first, to learn the reason that the revealer's answer has to end with.
    const auto direct = desktop.open(platform::fileURI(empty));
    ASSERT_TRUE(direct.has_value()) << "a handler opened the folder";
    platform::FileManagerRevealer revealer(desktop);
    std::optional<std::optional<std::string>> answer;
    revealer.reveal(empty / "clip.mov", [&](auto failure) { answer = failure; });
    runUntil([&] { return answer.has_value(); });
    // Removed before the last checks, since a failed assertion returns from the test at once.
    fs::remove_all(empty);
    ASSERT_TRUE(answer && answer->has_value());
    EXPECT_TRUE((*answer)->ends_with("; " + *direct)) << **answer;
}

}  // namespace
