// The real helper, headless, in network, process and mount namespaces of its own: a stand-in
// DaVinci Resolve runs, Resolve's script runner at its installed place is a stand-in that starts
// the connector script the helper installed, and the connector removes the mark and registers
// with the stand-in server. Auto-connect starts it by itself and stays idle once the bridge shows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "helper-app/tests/resolve/stand_in_resolve_scene.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The helper's waits, shortened: the first attempt a second after the launch, the next one three
// seconds after a click (12 s and 20 s in a real run).
constexpr auto kFirstAttempt = 1s;
constexpr auto kAfterClick = 3s;
const std::vector<std::string> kShortDelays = {
    "QUILLERY_DEV_FIRST_CONNECT_SECONDS=" + std::to_string(kFirstAttempt.count()),
    "QUILLERY_DEV_AFTER_CLICK_SECONDS=" + std::to_string(kAfterClick.count())};

class AutoConnectEndToEndTest : public quillery::helper::testing::StandInResolveScene {
  protected:
    void SetUp() override {
        if (::geteuid() != 0 || !fs::exists("/usr/bin/unshare") || !fs::exists("/usr/bin/node") ||
            !fs::exists("/usr/bin/python3")) {
            GTEST_SKIP() << "needs root (namespaces), node and python3";
        }
        makeHome("auto-connect-e2e", R"({"bridge":null,"epoch":"e2e","openSeq":0})");
        // The helper's bundle as built, with its resources: the Lua program and the connector.
        const auto built = fs::path(QUILLERY_HELPER_PATH).parent_path().parent_path();
        fs::copy(built, bundle(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    fs::path mark() const { return home_ / ".quillery/resolve-connector/auto-connect.json"; }

    // The helper with Resolve's runner at its installed place (in a private /opt), and Resolve
    // launched; returns the helper's pid once its first attempt clicked.
    pid_t startUntilTheFirstClick() {
        auto environment = helperEnvironment(QUILLERY_SERVER_SCRIPT);
        environment.push_back(std::string("STAND_IN_RUNNER=") + QUILLERY_STAND_IN_RUNNER);
        environment.insert(environment.end(), kShortDelays.begin(), kShortDelays.end());
        startHelper({"--net", "--pid", "--mount"},
                    "mount -t tmpfs tmpfs /opt && mkdir -p /opt/resolve/libs/Fusion && "
                    "cp \"$STAND_IN_RUNNER\" /opt/resolve/libs/Fusion/fuscript",
                    environment);
        EXPECT_TRUE(logHas("helper.log", "Helper boot")) << log("helper.log");
        EXPECT_TRUE(logHas("helper.log", "ResolveScriptInstaller: ")) << log("helper.log");
        const pid_t helper = helperPid();
        if (helper == 0) {
            return 0;
        }
        startResolve(helper);
        EXPECT_TRUE(logHas("helper.log", "Resolve launched")) << log("helper.log");
        EXPECT_TRUE(
            logHas("helper.log", "ResolveWatcher: connect (auto-connect) \u2192 clicked", 30s))
            << log("helper.log");
        return helper;
    }
};

TEST_F(AutoConnectEndToEndTest, TheHelperStartsTheConnectorInResolveByItself) {
    const pid_t helper = startUntilTheFirstClick();
    ASSERT_NE(helper, 0);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(logHas("helper.log", "ResolveWatcher: bridge pid ")) << log("helper.log");
    EXPECT_FALSE(fs::exists(mark())) << "the connector removes the mark";

    // Past the wait after a click: a registered bridge keeps auto-connect idle.
    pump(kAfterClick + 2s);
    EXPECT_EQ(count("helper.log", "ResolveWatcher: connect (auto-connect)"), 1u)
        << log("helper.log");
    const auto all = log("helper.log");
    EXPECT_LT(all.find("Resolve launched"), all.find("connect (auto-connect)"));
    EXPECT_LT(all.find("connect (auto-connect)"), all.find("ResolveWatcher: bridge pid "));
    ::kill(helper, SIGTERM);
    EXPECT_TRUE(waitFor([&] { return helperExit_.has_value(); }, 5s));
}

// Resolve's configuration file a FIFO without a writer: reading the scripting preference never
// waits for one (it counts as unreadable, so the attempt is made), and SIGTERM still ends the
// helper.
TEST_F(AutoConnectEndToEndTest, AFifoInPlaceOfResolvesConfigurationStopsNothing) {
    const auto configuration = home_ / ".local/share/DaVinciResolve/configs/config.dat";
    fs::create_directories(configuration.parent_path());
    ASSERT_EQ(::mkfifo(configuration.c_str(), 0600), 0);
    const pid_t helper = startUntilTheFirstClick();
    ASSERT_NE(helper, 0);
    ASSERT_FALSE(HasFailure());
    ::kill(helper, SIGTERM);
    ASSERT_TRUE(waitFor([&] { return helperExit_.has_value(); }, 5s)) << "SIGTERM did not end it";
    EXPECT_FALSE(helperExit_->bySignal);
    EXPECT_EQ(helperExit_->status, 0);
}

}  // namespace
