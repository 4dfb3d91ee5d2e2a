// The real quillery-helper in a temporary HOME and a network namespace of its own (so that it
// uses the real port 9876), with the stand-in server and a stand-in editor process.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "foundation/files.h"
#include "foundation/uuid.h"
#include "platform/mainqueue/virtual_main_queue.h"
#include "platform/process/child_process.h"
#include "platform/process/run_process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class HelperEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0 || !fs::exists("/usr/bin/unshare") || !fs::exists("/usr/bin/node")) {
            GTEST_SKIP() << "needs root (for a network namespace) and node";
        }
        home_ = fs::temp_directory_path() / ("helper-e2e-" + foundation::makeUUID());
        fs::create_directories(home_);
    }
    void TearDown() override {
        for (auto* child : {&editor_, &helper_}) {
            if (*child) {
                (*child)->sendSignal(SIGKILL);
                (*child)->stopReporting();
            }
        }
        pump(200ms);
        fs::remove_all(home_);
    }

    void pump(std::chrono::milliseconds duration) {
        const auto until = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < until) {
            queue_.runUntilIdle();
            std::this_thread::sleep_for(10ms);
        }
    }
    std::string helperLog() {
        const auto file = home_ / "Library/Logs/Quillery/helper.log";
        return fs::exists(file) ? foundation::readFile(file) : "";
    }
    bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit = 15s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (condition()) {
                return true;
            }
            pump(50ms);
        }
        return condition();
    }
    bool logHas(const std::string& text) {
        return waitFor([&] { return helperLog().find(text) != std::string::npos; });
    }
    std::string bridgeFromInsideTheNamespace() {
        const auto result = platform::runProcess(
            "/usr/bin/nsenter",
            {"--net=/proc/" + std::to_string(helper_->pid()) + "/ns/net", "/usr/bin/curl", "-s",
             "--max-time", "2", "http://127.0.0.1:9876/api/resolve/bridge"});
        return result.standardOutput;
    }

    fs::path home_;
    platform::VirtualMainQueue queue_;
    std::shared_ptr<platform::ChildProcess> helper_, editor_;
    std::optional<platform::Termination> helperExit_;
};

TEST_F(HelperEndToEndTest, AnEditorRunsTheServerAndSigtermEndsEverything) {
    std::vector<std::string> environment = {
        "HOME=" + home_.string(), "PATH=/usr/bin:/bin:/usr/sbin:/sbin", "SHELL=/bin/bash",
        "DEV_NODE_PATH=/usr/bin/node", std::string("DEV_AI_SERVER_PATH=") + QUILLERY_DEV_SERVER};
    helper_ = platform::ChildProcess::start(
        queue_,
        {"/usr/bin/unshare",
         {"--net", "/bin/sh", "-c", "ip link set lo up && exec \"$0\"", QUILLERY_HELPER_PATH},
         home_,
         environment},
        {}, {}, [&](platform::Termination t) { helperExit_ = t; });
    ASSERT_TRUE(logHas("Helper boot \u2014 Premiere closed, staying idle"));

    fs::copy_file("/bin/sleep", home_ / "Adobe Premiere Pro");
    editor_ = platform::ChildProcess::start(
        queue_, {home_ / "Adobe Premiere Pro", {"60"}, home_, {}}, {}, {}, [](auto) {});
    ASSERT_TRUE(logHas("Server spawned (pid "));
    const auto log = helperLog();
    const auto at = log.find("Server spawned (pid ") + 20;
    const pid_t server = std::stoi(log.substr(at));
    EXPECT_TRUE(waitFor(
        [&] { return bridgeFromInsideTheNamespace().find("\"openSeq\"") != std::string::npos; }));

    editor_->sendSignal(SIGKILL);
    ASSERT_TRUE(logHas("Premiere quit \u2014 stopping server, hiding icon"));
    EXPECT_TRUE(waitFor([&] { return ::kill(server, 0) != 0; }, 5s)) << "the server still runs";

    const auto signalled = std::chrono::steady_clock::now();
    helper_->sendSignal(SIGTERM);
    ASSERT_TRUE(waitFor([&] { return helperExit_.has_value(); }, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 1500ms);
    EXPECT_FALSE(helperExit_->bySignal);
    EXPECT_EQ(helperExit_->status, 0);

    const std::vector<std::string> expected = {"Helper boot \u2014 Premiere closed, staying idle",
                                               "PremiereWatcher: isPremiereRunning = true",
                                               "Premiere launched \u2014 waking server",
                                               "User-requested restart",
                                               "Server spawned (pid ",
                                               "PremiereWatcher: isPremiereRunning = false",
                                               "Premiere quit \u2014 stopping server, hiding icon",
                                               "SIGTERM received \u2014 graceful shutdown"};
    const auto all = helperLog();
    size_t position = 0;
    for (const auto& line : expected) {
        const auto found = all.find(line, position);
        ASSERT_NE(found, std::string::npos) << line << " in\n" << all;
        position = found;
    }
}

}  // namespace
