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

#include "helper-app/tests/resolve/stand_in_resolve_scene.h"
#include "platform/process/run_process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kTitle = "^Quillery \u2014 DaVinci Resolve$";
const std::string kRegistry = R"({"bridge":{"pid":812,"port":640},"epoch":"e2e","openSeq":1})";

class ResolveEndToEndTest : public quillery::helper::testing::StandInResolveScene {
  protected:
    void SetUp() override {
        if (::geteuid() != 0 || !fs::exists("/usr/bin/unshare") || !fs::exists("/usr/bin/node") ||
            std::getenv("DISPLAY") == nullptr || !fs::exists("/usr/bin/xdotool")) {
            GTEST_SKIP() << "needs root (a network namespace), node, xdotool and a display";
        }
        makeHome("resolve-e2e", kRegistry);
        // The helper's bundle: its executable, its panel window's module, and the test page as
        // its Resolve panel.
        fs::create_directories(bundle() / "bin");
        fs::create_directories(bundle() / "lib");
        fs::create_directories(bundle() / "Resources/panel-resolve");
        fs::copy_file(QUILLERY_HELPER_PATH, bundle() / "bin/quillery-helper");
        fs::copy_file(QUILLERY_RESOLVE_PANEL_MODULE, bundle() / "lib/quillery-resolve-panel.so");
        fs::copy_file(fs::path(QUILLERY_RESOLVE_FIXTURES) / "panel-resolve/index.html",
                      bundle() / "Resources/panel-resolve/index.html");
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
    // The panel window's id when it is on screen.
    std::string visibleWindow() {
        platform::ProcessOptions options;
        options.timeoutSeconds = 5;
        auto found = platform::runProcess("/usr/bin/xdotool",
                                          {"search", "--onlyvisible", "--name", kTitle}, options);
        return found.status == 0 ? found.standardOutput : "";
    }
    // Whether the process has the web view's library mapped.
    static bool hasWebView(pid_t pid) {
        std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
        std::string line;
        while (std::getline(maps, line)) {
            if (line.find("libwebkit2gtk") != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(ResolveEndToEndTest, TheRegistryOpensThePanelAndResolvesQuitHidesIt) {
    auto environment = helperEnvironment(QUILLERY_SERVER_SCRIPT);
    environment.push_back(std::string("DISPLAY=") + std::getenv("DISPLAY"));
    environment.push_back("NO_AT_BRIDGE=1");
    startHelper({"--net", "--pid"}, "", environment);
    ASSERT_TRUE(logHas("helper.log", "Helper boot \u2014 Premiere closed, staying idle"))
        << log("helper.log");
    EXPECT_TRUE(visibleWindow().empty());

    const pid_t helper = helperPid();
    ASSERT_NE(helper, 0);
    EXPECT_FALSE(hasWebView(helper)) << "the panel window's code is loaded before any panel";
    startResolve(helper);
    ASSERT_TRUE(logHas("helper.log", "Resolve launched \u2014 waking server")) << log("helper.log");
    ASSERT_TRUE(logHas("helper.log", "Server spawned (pid "));
    ASSERT_TRUE(waitFor([&] { return serverOf(helper) != 0; }, 5s));
    ASSERT_TRUE(logHas("helper.log", "ResolveWatcher: bridge pid 812 openSeq=1"));
    ASSERT_TRUE(waitFor([&] { return !visibleWindow().empty(); }))
        << "the panel did not open\n"
        << log("helper.log") << log("resolve-panel.log");
    ASSERT_TRUE(logHas("resolve-panel.log", "[info] [RESOLVE] window loading panel=? bridge=yes"));
    ASSERT_TRUE(logHas("resolve-panel.log", " bridge " + kRegistry)) << log("resolve-panel.log");
    EXPECT_TRUE(hasWebView(helper));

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
