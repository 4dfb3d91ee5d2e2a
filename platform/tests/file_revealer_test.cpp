#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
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
        auto guard = queue_.postAfter(limit, [&] { queue_.quit(); });
        queue_.run();
        check->cancel();
        guard->cancel();
    }

    platform::GLibMainQueue queue_;
    RecordingOpener opener_;
    platform::FileManagerRevealer revealer_{opener_};
};

TEST_F(FileRevealerTest, TheFileManagerShowsTheItemSelected) {
    StubFileManager fileManager(false);
    revealer_.reveal("/tmp/a folder/clip #1.mov");
    runUntil([&] { return !fileManager.shown.empty(); });
    EXPECT_EQ(fileManager.shown,
              std::vector<std::string>{"file:///tmp/a%20folder/clip%20%231.mov"});
    EXPECT_EQ(fileManager.startupId, "");
    runUntil([] { return false; }, 0.3);  // the answer arrives; nothing falls back
    EXPECT_TRUE(opener_.opened.empty());
}

TEST_F(FileRevealerTest, WithoutAFileManagerTheItemsFolderOpens) {
    for (const bool present : {false, true}) {
        SCOPED_TRACE(present ? "a file manager that fails" : "no file manager on the bus");
        opener_.opened.clear();
        std::optional<StubFileManager> fileManager;
        if (present) {
            fileManager.emplace(true);
        }
        revealer_.reveal("/tmp/projects/cut/");
        runUntil([&] { return !opener_.opened.empty(); });
        EXPECT_EQ(opener_.opened, std::vector<std::string>{"file:///tmp/projects"});
    }
}

}  // namespace
