// The real helper, headless, in network, process and mount namespaces of its own: a stand-in
// DaVinci Resolve runs, Resolve's script runner at its installed place is a stand-in that starts
// the connector script the helper installed, and the connector removes the mark and registers
// with the stand-in server. Auto-connect starts it by itself and stays idle once the bridge shows.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "foundation/files.h"
#include "foundation/uuid.h"
#include "platform/mainqueue/virtual_main_queue.h"
#include "platform/process/child_process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class AutoConnectEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0 || !fs::exists("/usr/bin/unshare") || !fs::exists("/usr/bin/node") ||
            !fs::exists("/usr/bin/python3")) {
            GTEST_SKIP() << "needs root (namespaces), node and python3";
        }
        home_ = fs::temp_directory_path() / ("auto-connect-e2e-" + foundation::makeUUID());
        // The helper's bundle as built, with its resources: the Lua program and the connector.
        const auto built = fs::path(QUILLERY_HELPER_PATH).parent_path().parent_path();
        fs::create_directories(home_);
        fs::copy(built, bundle(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        // Resolve is installed (its desktop entry for this user) and its runner is a stand-in.
        fs::create_directories(home_ / ".local/share/applications");
        foundation::writeFileAtomically(home_ / ".local/share/applications/DaVinciResolve.desktop",
                                        "[Desktop Entry]\nName=DaVinci Resolve\n");
        foundation::writeFileAtomically(home_ / "registry.json",
                                        R"({"bridge":null,"epoch":"e2e","openSeq":0})");
        fs::create_directories(home_ / "Resolve");
        fs::copy_file("/bin/sleep", home_ / "Resolve/resolve");
    }
    void TearDown() override {
        for (auto* child : {&resolve_, &helper_}) {
            if (*child) {
                (*child)->sendSignal(SIGKILL);
                (*child)->stopReporting();
            }
        }
        pump(200ms);
        if (!home_.empty()) {
            fs::remove_all(home_);
        }
    }

    fs::path bundle() const { return home_ / "Quillery-Helper"; }
    fs::path mark() const { return home_ / ".quillery/resolve-connector/auto-connect.json"; }
    void pump(std::chrono::milliseconds duration) {
        const auto until = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < until) {
            queue_.runUntilIdle();
            std::this_thread::sleep_for(10ms);
        }
    }
    bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (condition()) {
                return true;
            }
            pump(100ms);
        }
        return condition();
    }
    std::string log() {
        const auto file = home_ / "Library/Logs/Quillery/helper.log";
        return fs::exists(file) ? foundation::readFile(file) : "";
    }
    bool logHas(const std::string& text, std::chrono::seconds limit = 20s) {
        return waitFor([&] { return log().find(text) != std::string::npos; }, limit);
    }
    size_t count(const std::string& text) {
        const auto all = log();
        size_t n = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) {
            ++n;
        }
        return n;
    }
    // The helper itself, which unshare started in the new namespaces.
    pid_t helperPid() {
        pid_t pid = 0;
        waitFor(
            [&] {
                std::ifstream list("/proc/" + std::to_string(helper_->pid()) + "/task/" +
                                   std::to_string(helper_->pid()) + "/children");
                return static_cast<bool>(list >> pid);
            },
            5s);
        return pid;
    }

    fs::path home_;
    platform::VirtualMainQueue queue_;
    std::shared_ptr<platform::ChildProcess> helper_, resolve_;
};

TEST_F(AutoConnectEndToEndTest, TheHelperStartsTheConnectorInResolveByItself) {
    const std::vector<std::string> environment = {
        "HOME=" + home_.string(),
        "PATH=/usr/bin:/bin:/usr/sbin:/sbin",
        "SHELL=/bin/bash",
        "LANG=C.UTF-8",
        "DEV_NODE_PATH=/usr/bin/node",
        std::string("DEV_AI_SERVER_PATH=") + QUILLERY_DEV_SERVER,
        "QUILLERY_DEV_REGISTRY=" + (home_ / "registry.json").string(),
        std::string("STAND_IN_RUNNER=") + QUILLERY_STAND_IN_RUNNER};
    // Resolve's runner at its installed place, in a private /opt.
    const std::string boot =
        "ip link set lo up && mount -t tmpfs tmpfs /opt && mkdir -p /opt/resolve/libs/Fusion && "
        "cp \"$STAND_IN_RUNNER\" /opt/resolve/libs/Fusion/fuscript && exec \"$0\"";
    helper_ = platform::ChildProcess::start(
        queue_,
        {"/usr/bin/unshare",
         {"--net", "--pid", "--mount", "--fork", "--mount-proc", "/bin/sh", "-c", boot,
          (bundle() / "bin/quillery-helper").string()},
         home_,
         environment},
        {}, {}, [](auto) {});
    ASSERT_TRUE(logHas("Helper boot")) << log();
    ASSERT_TRUE(logHas("ResolveScriptInstaller: ")) << log();
    const pid_t helper = helperPid();
    ASSERT_NE(helper, 0);

    resolve_ =
        platform::ChildProcess::start(queue_,
                                      {"/usr/bin/nsenter",
                                       {"--target", std::to_string(helper), "--pid", "--mount",
                                        "--", (home_ / "Resolve/resolve").string(), "120"},
                                       home_,
                                       {}},
                                      {}, {}, [](auto) {});
    ASSERT_TRUE(logHas("Resolve launched")) << log();
    // The first attempt comes 12 s after the launch.
    ASSERT_TRUE(logHas("ResolveWatcher: connect (auto-connect) \u2192 clicked", 30s)) << log();
    ASSERT_TRUE(logHas("ResolveWatcher: bridge pid ")) << log();
    EXPECT_FALSE(fs::exists(mark())) << "the connector removes the mark";

    // Past the 20 s after a click: a registered bridge keeps auto-connect idle.
    pump(22s);
    EXPECT_EQ(count("ResolveWatcher: connect (auto-connect)"), 1u) << log();
    const auto all = log();
    EXPECT_LT(all.find("Resolve launched"), all.find("connect (auto-connect)"));
    EXPECT_LT(all.find("connect (auto-connect)"), all.find("ResolveWatcher: bridge pid "));
    ::kill(helper, SIGTERM);
}

}  // namespace
