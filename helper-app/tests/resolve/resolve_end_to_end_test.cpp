// The real helper on the test's X display (xvfb-run), in network and process namespaces of its
// own (so editors that other tests stand in for stay out of its sight), with the stand-in server
// serving a registry file and a stand-in `resolve` process: the panel window opens when the
// registry asks for it, its page gets the registry, and Resolve's quit hides the window and stops
// the server.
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
#include "platform/process/run_process.h"
#include "platform/tests/waiting.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kTitle = "^Quillery \u2014 DaVinci Resolve$";
const std::string kRegistry = R"({"bridge":{"pid":812,"port":640},"epoch":"e2e","openSeq":1})";

class ResolveEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0 || !fs::exists("/usr/bin/unshare") || !fs::exists("/usr/bin/node") ||
            std::getenv("DISPLAY") == nullptr || !fs::exists("/usr/bin/xdotool")) {
            GTEST_SKIP() << "needs root (a network namespace), node, xdotool and a display";
        }
        home_ = fs::temp_directory_path() / ("resolve-e2e-" + foundation::makeUUID());
        // The helper's bundle: its executable, and the test page as its Resolve panel.
        fs::create_directories(bundle() / "bin");
        fs::create_directories(bundle() / "Resources/panel-resolve");
        fs::copy_file(QUILLERY_HELPER_PATH, bundle() / "bin/quillery-helper");
        fs::copy_file(fs::path(QUILLERY_RESOLVE_FIXTURES) / "panel-resolve/index.html",
                      bundle() / "Resources/panel-resolve/index.html");
        // Resolve is installed: its desktop entry for this user.
        fs::create_directories(home_ / ".local/share/applications");
        foundation::writeFileAtomically(home_ / ".local/share/applications/DaVinciResolve.desktop",
                                        "[Desktop Entry]\nName=DaVinci Resolve\n");
        foundation::writeFileAtomically(home_ / "registry.json", kRegistry);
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
    void pump(std::chrono::milliseconds duration) {
        platform::testing::runUntil(
            queue_, [] { return false; }, duration);
    }
    bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit = 20s) {
        return platform::testing::runUntil(queue_, condition, limit);
    }
    std::string log(const char* name) {
        const auto file = home_ / "Library/Logs/Quillery" / name;
        return fs::exists(file) ? foundation::readFile(file) : "";
    }
    bool logHas(const char* name, const std::string& text) {
        return waitFor([&] { return log(name).find(text) != std::string::npos; });
    }
    // The processes a process started, by their pids outside the namespaces.
    static std::vector<pid_t> children(pid_t parent) {
        std::ifstream list("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                           "/children");
        std::vector<pid_t> pids;
        for (pid_t pid = 0; list >> pid;) {
            pids.push_back(pid);
        }
        return pids;
    }
    // The server: the helper's child running node (the web view's processes are children too).
    static pid_t serverOf(pid_t helper) {
        for (pid_t child : children(helper)) {
            std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
            std::string name;
            if (comm >> name && name == "node") {
                return child;
            }
        }
        return 0;
    }
    // The helper itself, which unshare started in the new namespaces.
    pid_t helperPid() {
        pid_t pid = 0;
        waitFor([&] {
            auto started = children(helper_->pid());
            pid = started.empty() ? 0 : started.front();
            return pid != 0;
        });
        return pid;
    }
    // The panel window's id when it is on screen.
    std::string visibleWindow() {
        platform::ProcessOptions options;
        options.timeoutSeconds = 5;
        auto found = platform::runProcess("/usr/bin/xdotool",
                                          {"search", "--onlyvisible", "--name", kTitle}, options);
        return found.status == 0 ? found.standardOutput : "";
    }

    fs::path home_;
    platform::VirtualMainQueue queue_;
    std::shared_ptr<platform::ChildProcess> helper_, resolve_;
    std::optional<platform::Termination> helperExit_;
};

TEST_F(ResolveEndToEndTest, TheRegistryOpensThePanelAndResolvesQuitHidesIt) {
    std::vector<std::string> environment = {
        "HOME=" + home_.string(),
        "PATH=/usr/bin:/bin:/usr/sbin:/sbin",
        "SHELL=/bin/bash",
        std::string("DISPLAY=") + std::getenv("DISPLAY"),
        "NO_AT_BRIDGE=1",
        "LANG=C.UTF-8",  // the window title has an em dash
        "DEV_NODE_PATH=/usr/bin/node",
        std::string("DEV_AI_SERVER_PATH=") + QUILLERY_DEV_SERVER,
        "QUILLERY_DEV_REGISTRY=" + (home_ / "registry.json").string()};
    // The display's key, and what the test's runner set for the web view and the sanitizers.
    for (const char* name : {"XAUTHORITY", "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS",
                             "LSAN_OPTIONS", "ASAN_OPTIONS", "TSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) {
            environment.push_back(std::string(name) + "=" + value);
        }
    }
    helper_ = platform::ChildProcess::start(
        queue_,
        {"/usr/bin/unshare",
         {"--net", "--pid", "--fork", "--mount-proc", "/bin/sh", "-c",
          "ip link set lo up && exec \"$0\"", (bundle() / "bin/quillery-helper").string()},
         home_,
         environment},
        {}, {}, [&](platform::Termination t) { helperExit_ = t; });
    ASSERT_TRUE(logHas("helper.log", "Helper boot \u2014 Premiere closed, staying idle"))
        << log("helper.log");
    EXPECT_TRUE(visibleWindow().empty());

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
    ASSERT_TRUE(logHas("helper.log", "Resolve launched \u2014 waking server")) << log("helper.log");
    ASSERT_TRUE(logHas("helper.log", "Server spawned (pid "));
    ASSERT_TRUE(waitFor([&] { return serverOf(helper) != 0; }, 5s));
    ASSERT_TRUE(logHas("helper.log", "ResolveWatcher: bridge pid 812 openSeq=1"));
    ASSERT_TRUE(waitFor([&] { return !visibleWindow().empty(); }))
        << "the panel did not open\n"
        << log("helper.log") << log("resolve-panel.log");
    ASSERT_TRUE(logHas("resolve-panel.log", "[info] [RESOLVE] window loading panel=? bridge=yes"));
    ASSERT_TRUE(logHas("resolve-panel.log", " bridge " + kRegistry)) << log("resolve-panel.log");

    // A picture of the open panel, kept with the test's output (not compared).
    fs::create_directories(QUILLERY_ARTEFACTS);
    pump(500ms);
    platform::ProcessOptions capture;
    capture.timeoutSeconds = 20;
    platform::runProcess("/usr/bin/ffmpeg",
                         {"-loglevel", "error", "-y", "-f", "x11grab", "-i", std::getenv("DISPLAY"),
                          "-frames:v", "1", std::string(QUILLERY_ARTEFACTS) + "/resolve-panel.png"},
                         capture);

    const auto standIn = children(resolve_->pid());
    ASSERT_EQ(standIn.size(), 1u);
    ::kill(standIn.front(), SIGTERM);
    ASSERT_TRUE(logHas("helper.log", "Resolve quit \u2014 stopping server, hiding icon"));
    EXPECT_TRUE(logHas("helper.log", "ResolveWatcher: bridge none openSeq=1"));
    EXPECT_TRUE(waitFor([&] { return visibleWindow().empty(); }, 5s)) << "the panel is still shown";
    EXPECT_TRUE(waitFor([&] { return serverOf(helper) == 0; }, 5s)) << "the server still runs";

    ::kill(helper, SIGTERM);  // unshare passes the helper's exit status on
    ASSERT_TRUE(waitFor([&] { return helperExit_.has_value(); }, 5s));
    EXPECT_FALSE(helperExit_->bySignal);
    EXPECT_EQ(helperExit_->status, 0);
}

}  // namespace
