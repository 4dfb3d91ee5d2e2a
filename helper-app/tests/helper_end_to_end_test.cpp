// The real quillery-helper in a temporary HOME and a network namespace of its own (so that it
// uses the real port 9876), with the stand-in server and a stand-in editor process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "foundation/files.h"
#include "foundation/uuid.h"
#include "platform/mainqueue/virtual_main_queue.h"
#include "platform/process/child_process.h"
#include "platform/process/run_process.h"
#include "platform/tests/waiting.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::testing::waitUntilGone;

namespace {

// Every helper sees every stand-in editor on the machine, so these tests take turns.
class TakingTurns {
  public:
    // The lock file is created once and left in /tmp, so separate test processes open the same
    // file. flock then waits without a limit until the holder is done. The kernel drops the lock
    // when the last descriptor of that open is closed, also if a test process dies.
    TakingTurns() : fd_(::open("/tmp/quillery-helper-end-to-end.lock", O_RDWR | O_CREAT, 0644)) {
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_EX);
        }
    }
    ~TakingTurns() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

  private:
    int fd_;
};

// A server that ignores SIGTERM and has a child of its own, whose pid it prints.
constexpr const char* kStubbornServer =
    "process.on('SIGTERM', () => console.log('ignoring SIGTERM'));\n"
    "const child = require('child_process').spawn('/bin/sleep', ['600'], {stdio: 'ignore'});\n"
    "console.log('child ' + child.pid);\n"
    "setInterval(() => {}, 1000);\n";

// A test starts a helper, then usually the editor, and follows both through the helper's log file
// and the exit callbacks. The children are started on queue_, and waitFor hands that same queue to
// runUntil, so waiting belongs in waitFor rather than in a plain sleep.
class HelperEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping returns before turn_ is set. GoogleTest still calls TearDown after a skip, and
        // the null turn_ tells it that there is nothing to clean up.
        if (::geteuid() != 0 || !fs::exists("/usr/bin/unshare") || !fs::exists("/usr/bin/node")) {
            GTEST_SKIP() << "needs root (for a network namespace) and node";
        }
        turn_ = std::make_unique<TakingTurns>();
        home_ = fs::temp_directory_path() / ("helper-e2e-" + foundation::makeUUID());
        fs::create_directories(home_);
    }
    void TearDown() override {
        if (!turn_) {
            return;
        }
        // Ends whatever a test left running, also after a failed assertion. SIGKILL cannot be
        // caught, so this works for a helper stuck in a read too. Reporting stops because the exit
        // callbacks write into members of this fixture.
        for (auto* child : {&editor_, &client_, &helper_, &secondHelper_}) {
            if (*child) {
                (*child)->sendSignal(SIGKILL);
                (*child)->stopReporting();
                waitUntilGone((*child)->pid());
            }
        }
        // The home goes last: the processes waited for above could otherwise still be writing into
        // it.
        fs::remove_all(home_);
    }

    // A helper in a network namespace of its own, reporting its exit into `exit`.
    std::shared_ptr<platform::ChildProcess> startHelper(std::optional<platform::Termination>& exit,
                                                        const fs::path& serverScript) {
        const std::vector<std::string> environment = {
            "HOME=" + home_.string(), "PATH=/usr/bin:/bin:/usr/sbin:/sbin", "SHELL=/bin/bash",
            "DEV_NODE_PATH=/usr/bin/node", "DEV_AI_SERVER_PATH=" + serverScript.string()};
        // A new network namespace has its loopback down, so the shell raises it first; if that
        // fails, no helper runs. "$0" is the helper's path, the first argument after the script.
        // unshare and the shell both exec what follows, so the pid stays the same: helper_->pid()
        // is the helper itself, for signals, for /proc and for the exit status. `exit` is held by
        // reference and must outlive the child's reporting.
        return platform::ChildProcess::start(
            queue_,
            {"/usr/bin/unshare",
             {"--net", "/bin/sh", "-c", "ip link set lo up && exec \"$0\"", QUILLERY_HELPER_PATH},
             home_,
             environment},
            {}, {}, [&exit](platform::Termination t) { exit = t; });
    }
    // For helpers expected to boot. Tests in which the boot line may be absent, or is already in
    // the log from another helper, call the other overload and wait for something else.
    void startHelper(const fs::path& serverScript = QUILLERY_SERVER_SCRIPT) {
        helper_ = startHelper(helperExit_, serverScript);
        ASSERT_TRUE(logHas("Helper boot \u2014 Premiere closed, staying idle"));
    }
    void launchEditor() {
        // A copy of sleep under the editor's name gives a process that looks like the editor and
        // does nothing for 60 seconds. copy_file throws if the target exists, so a test can launch
        // the editor once per home.
        fs::copy_file("/bin/sleep", home_ / "Adobe Premiere Pro");
        editor_ = platform::ChildProcess::start(
            queue_, {home_ / "Adobe Premiere Pro", {"60"}, home_, {}}, {}, {}, [](auto) {});
    }
    fs::path writeServer(const std::string& script) {
        auto file = home_ / "server.js";
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before a helper is given its path.
        std::ofstream(file) << script;
        return file;
    }

    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 15s) {
        return platform::testing::runUntil(queue_, condition, limit);
    }
    std::string log(const char* name = "helper.log") {
        const auto file = home_ / ".local/state/Quillery" / name;
        // A missing file reads as empty, so a test can poll before the helper has made its log.
        return fs::exists(file) ? foundation::readFile(file) : "";
    }
    bool logHas(const std::string& text, size_t times = 1) {
        // Counts over the whole log from its start, so an earlier occurrence satisfies the wait at
        // once. To wait for a repeat, pass the total: 2 for a second spawn.
        return waitFor([&] { return occurrences(log(), text) >= times; });
    }
    static size_t occurrences(const std::string& text, const std::string& part) {
        size_t n = 0;
        // The search resumes one character on, so overlapping matches count: "aa" is found twice
        // in "aaa", at 0 and at 1.
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++n;
        }
        return n;
    }
    // The number that follows the last `prefix` in `text`.
    static pid_t lastNumberAfter(const std::string& text, const std::string& prefix) {
        // Taking the last match gives the newest server after a restart. stoi stops at the first
        // character that is no digit, so "child 57\n" gives 57. Callers wait for the prefix first,
        // since the -1 for a missing one would mean "every process" to kill().
        const auto at = text.rfind(prefix);
        return at == std::string::npos ? -1 : std::stoi(text.substr(at + prefix.size()));
    }
    pid_t spawnedServer() { return lastNumberAfter(log(), "Server spawned (pid "); }
    // Whether the process has a handler of its own for `signal`.
    static bool catches(pid_t pid, int signal) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("SigCgt:")) {
                // SigCgt is a hexadecimal mask in which signal n has bit n - 1. SIGTERM is 15, so
                // a mask of 4000 shifted right by 14 gives 1. stoull skips the tab after the
                // colon. A process that has gone has no status file, and the answer is false.
                return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
            }
        }
        return false;
    }
    std::string bridgeFromInsideTheNamespace() {
        const auto result = platform::runProcess(
            "/usr/bin/nsenter",
            {"--net=/proc/" + std::to_string(helper_->pid()) + "/ns/net", "/usr/bin/curl", "-s",
             "--max-time", "2", "http://127.0.0.1:9876/api/resolve/bridge"});
        return result.standardOutput;
    }
    bool bridgeAnswers() {
        return waitFor([&] {
            return bridgeFromInsideTheNamespace().find("\"openSeq\"") != std::string::npos;
        });
    }

    // Declared first and so destroyed last: the turn is held until the other members are gone.
    std::unique_ptr<TakingTurns> turn_;
    fs::path home_;
    platform::VirtualMainQueue queue_;
    std::shared_ptr<platform::ChildProcess> helper_, secondHelper_, editor_, client_;
    // Empty until the helper's exit is reported, which is what the tests wait on. These are
    // destroyed before the child handles above, another reason for TearDown to stop the reporting.
    std::optional<platform::Termination> helperExit_, secondHelperExit_;
};

TEST_F(HelperEndToEndTest, AnEditorRunsTheServerAndSigtermEndsEverything) {
    startHelper();
    launchEditor();
    ASSERT_TRUE(logHas("Server spawned (pid "));
    const pid_t server = spawnedServer();
    EXPECT_TRUE(bridgeAnswers());

    // The editor's end, not a message to the helper: the helper has to notice by itself that the
    // process is gone.
    editor_->sendSignal(SIGKILL);
    ASSERT_TRUE(logHas("Premiere quit \u2014 stopping server, hiding icon"));
    EXPECT_TRUE(waitUntilGone(server)) << "the server still runs";

    // The wait below allows 5 seconds, but the exit must come within 1.5. A slow exit thus fails
    // on its time, and a missing one on the wait.
    const auto signalled = std::chrono::steady_clock::now();
    helper_->sendSignal(SIGTERM);
    ASSERT_TRUE(waitFor([&] { return helperExit_.has_value(); }, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 1500ms);
    // Not ended by the signal, but by its own exit with status 0: the helper handled SIGTERM
    // itself.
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
    const auto all = log();
    size_t position = 0;
    for (const auto& line : expected) {
        // Each search starts where the previous line was found, so the lines must appear in this
        // order, while other lines may stand between them.
        const auto found = all.find(line, position);
        ASSERT_NE(found, std::string::npos) << line << " in\n" << all;
        position = found;
    }
}

TEST_F(HelperEndToEndTest, AServerKilledUnderAKeptAliveConnectionIsStartedAgain) {
    startHelper();
    launchEditor();
    ASSERT_TRUE(logHas("Server spawned (pid "));
    ASSERT_TRUE(bridgeAnswers());
    // A panel's connection: one request, then the connection is kept open.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    // Node rather than curl, because curl would close its connection on exit. resume() drains the
    // body so that 'end' arrives, and the interval keeps the process, and with it the agent's
    // socket, alive. The callback shares ownership of the flag because the client runs on until
    // TearDown, after the test's locals are gone.
    client_ = platform::ChildProcess::start(
        queue_,
        {"/usr/bin/nsenter",
         {"--net=/proc/" + std::to_string(helper_->pid()) + "/ns/net", "/usr/bin/node", "-e",
          "const http = require('http');\n"
          "const agent = new http.Agent({keepAlive: true});\n"
          "http.get({host: '127.0.0.1', port: 9876, path: '/api/resolve/bridge', agent},\n"
          "  (r) => { r.resume(); r.on('end', () => console.log('answered')); });\n"
          "setInterval(() => {}, 1000);\n"},
         home_,
         {}},
        [answered](const char*, size_t) { *answered = true; }, {}, [](auto) {});
    // Without this wait the server could be killed before the connection exists, and the restart
    // would prove nothing about it.
    ASSERT_TRUE(waitFor([&] { return answered->load(); }));

    // SIGKILL is signal 9, the number the crash line shows.
    ASSERT_EQ(::kill(spawnedServer(), SIGKILL), 0);
    ASSERT_TRUE(logHas("Server crashed (exit 9); restart attempt 1 in 1s"));
    ASSERT_TRUE(logHas("Server spawned (pid ", 2)) << log();
    EXPECT_TRUE(bridgeAnswers());
    // When the killed server's end of the connection closes, TCP can keep port 9876 in a closing
    // state for a while. The restart must not take that for another program on the port.
    EXPECT_EQ(log().find("Pre-flight: port 9876 in use"), std::string::npos);
}

// How the helper is ended, and whether it lives long enough to end the server's own children.
struct Ending {
    const char* name;
    int signal;
    // False for SIGKILL: it cannot be caught, so the helper gets no chance to clean up.
    bool serverChildrenEnd;
};

class NoServerOutlivesTheHelper : public HelperEndToEndTest,
                                  public ::testing::WithParamInterface<Ending> {};

TEST_P(NoServerOutlivesTheHelper, WhateverEndsTheHelper) {
    startHelper(writeServer(kStubbornServer));
    launchEditor();
    ASSERT_TRUE(logHas("Server spawned (pid "));
    const pid_t server = spawnedServer();
    // The spawn line can come before the script has run, so the child's pid has to be waited for
    // in the server's own log.
    ASSERT_TRUE(waitFor([&] { return log("server.log").find("child ") != std::string::npos; }));
    const pid_t serverChild = lastNumberAfter(log("server.log"), "child ");
    // A group of its own: ending the helper's group (as this test's harness does once the helper
    // has gone) cannot reach the server, only the helper can.
    ASSERT_EQ(::getpgid(server), server);

    // The helper alone, as a user's kill would; the server runs in a group of its own.
    ASSERT_EQ(::kill(helper_->pid(), GetParam().signal), 0);
    ASSERT_TRUE(waitFor([&] { return helperExit_.has_value(); }, 5s));
    // Holds for SIGKILL too: the server itself must go even when the helper had no time to end it.
    EXPECT_TRUE(waitUntilGone(server, 3s)) << "the server outlived the helper";
    // After SIGKILL the grandchild is not expected to end, so the test ends it rather than leave a
    // sleep of 600 seconds behind.
    if (GetParam().serverChildrenEnd) {
        EXPECT_FALSE(helperExit_->bySignal);
        EXPECT_TRUE(waitUntilGone(serverChild, 3s)) << "the server's child outlived the helper";
        EXPECT_TRUE(logHas("SIGKILL sent to pid " + std::to_string(server) + " (helper exiting)"));
    } else {
        ::kill(serverChild, SIGKILL);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, NoServerOutlivesTheHelper,
                         ::testing::Values(Ending{"SIGTERM", SIGTERM, true},
                                           Ending{"SIGINT", SIGINT, true},
                                           Ending{"SIGHUP", SIGHUP, true},
                                           Ending{"SIGQUIT", SIGQUIT, true},
                                           Ending{"SIGKILL", SIGKILL, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HelperEndToEndTest, ASecondHelperLeavesTheFirstAloneAndEndsAtOnce) {
    startHelper();
    // The second helper has a network namespace of its own, so port 9876 is free for it. What the
    // two share is the home, and it must find the first one there.
    secondHelper_ = startHelper(secondHelperExit_, QUILLERY_SERVER_SCRIPT);
    ASSERT_TRUE(waitFor([&] { return secondHelperExit_.has_value(); }, 5s));
    EXPECT_FALSE(secondHelperExit_->bySignal);
    EXPECT_EQ(secondHelperExit_->status, 0);
    EXPECT_TRUE(helper_->isRunning());
    const auto all = log();
    // Both helpers write to the same log, so a single boot line shows that the second one stopped
    // before booting.
    EXPECT_EQ(occurrences(all, "Quillery Helper is already running \u2014 exiting"), 1u);
    EXPECT_EQ(occurrences(all, "Helper boot"), 1u) << all;

    // The first still does its work.
    launchEditor();
    EXPECT_TRUE(logHas("Server spawned (pid "));
}

TEST_F(HelperEndToEndTest, LogsAndSupportFilesOfAnEarlierBuildMoveToTheXdgFoldersOnStart) {
    const auto write = [this](const fs::path& relative, const std::string& text) {
        fs::create_directories((home_ / relative).parent_path());
        std::ofstream(home_ / relative) << text;
    };
    write("Library/Logs/Quillery/helper.log", "an earlier run's line\n");
    write("Library/Logs/Quillery/server.log.1", "an earlier server\n");
    write("Library/Application Support/Quillery/resolve-connector-installed-version", "2.0.0\n");
    write("Library/Application Support/Quillery/env.json", "earlier cache\n");
    write(".cache/Quillery/env.json", "current cache\n");  // in both places: not overwritten

    startHelper();  // waits for the boot line in the new helper.log

    const auto all = log();
    // The old log was moved and then appended to; a fresh file would start with this run's lines.
    EXPECT_TRUE(all.starts_with("an earlier run's line\n")) << all;
    EXPECT_EQ(occurrences(all, "Moved " + (home_ / "Library/Logs/Quillery").string() + " to " +
                                   (home_ / ".local/state/Quillery").string()),
              1u)
        << all;
    EXPECT_EQ(foundation::readFile(home_ / ".local/state/Quillery/server.log.1"),
              "an earlier server\n");
    EXPECT_EQ(foundation::readFile(home_ / ".local/share/Quillery/"
                                           "resolve-connector-installed-version"),
              "2.0.0\n");
    EXPECT_EQ(foundation::readFile(home_ / ".cache/Quillery/env.json"), "current cache\n");
    // The cache existed in both places, so the old copy stays where it was and its folder remains,
    // while the emptied Library/Logs is removed.
    EXPECT_EQ(foundation::readFile(home_ / "Library/Application Support/Quillery/env.json"),
              "earlier cache\n");
    EXPECT_FALSE(fs::exists(home_ / "Library/Logs"));
    EXPECT_TRUE(fs::exists(home_ / ".local/share/Quillery/helper.lock"));
}

// A folder in the lock's place, or a file in its folder's place: the line gives the real reason.
TEST_F(HelperEndToEndTest, AHelperThatCannotTakeItsLockEndsWithItsLine) {
    const auto support = home_ / ".local/share/Quillery";
    const auto lock = support / "helper.lock";
    struct Case {
        std::function<void()> block;
        std::string why;
    };
    const Case cases[] = {
        {[&] { fs::create_directories(lock / "in the way"); }, "Is a directory"},
        {[&] {
             // Makes the parent alone, which leaves the folder's own name free for a plain file.
             fs::create_directories(support.parent_path());
             std::ofstream(support) << "in the way\n";
         },
         "cannot make " + support.string() + ": Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Removes the previous case's obstacle and also its helper.log, which lies under
        // .local/state, so the counts below cover one run.
        fs::remove_all(home_ / ".local");
        c.block();
        // A status left from the previous case would satisfy the wait below at once.
        helperExit_.reset();
        helper_ = startHelper(helperExit_, QUILLERY_SERVER_SCRIPT);
        ASSERT_TRUE(waitFor([&] { return helperExit_.has_value(); }, 5s)) << log();
        EXPECT_FALSE(helperExit_->bySignal);
        EXPECT_EQ(helperExit_->status, 1);
        const auto all = log();
        EXPECT_EQ(occurrences(all, "Quillery Helper could not lock " + lock.string() + ": " +
                                       c.why + " \u2014 exiting"),
                  1u)
            << all;
        EXPECT_EQ(occurrences(all, "Helper boot"), 0u) << all;
    }
}

// A state file's place taken by a FIFO without a writer (or reader): the helper reads past it,
// does its work, and SIGTERM still ends it.
struct StateFile {
    const char* name;
    const char* place;  // in the home folder
    // Adds a desktop entry for DaVinci Resolve, for the cases whose line comes from the script
    // installer.
    bool resolveInstalled;
    bool editorRuns;
    const char* line;  // what shows the helper got past it; none for the log itself
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// otherwise a parameter is printed as raw bytes.
void PrintTo(const StateFile& file, std::ostream* out) {
    *out << file.name;
}

class AFifoInAStateFilesPlace : public HelperEndToEndTest,
                                public ::testing::WithParamInterface<StateFile> {};

TEST_P(AFifoInAStateFilesPlace, NeitherStopsTheHelperNorItsEnd) {
    const auto& c = GetParam();
    const auto fifo = home_ / c.place;
    fs::create_directories(fifo.parent_path());
    // Made before the helper starts. A plain open of a FIFO for reading blocks until a writer
    // comes, and here none does.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    if (c.resolveInstalled) {
        fs::create_directories(home_ / ".local/share/applications");
        std::ofstream(home_ / ".local/share/applications/DaVinciResolve.desktop")
            << "[Desktop Entry]\nName=DaVinci Resolve\n";
    }
    helper_ = startHelper(helperExit_, QUILLERY_SERVER_SCRIPT);
    if (c.editorRuns) {
        launchEditor();
    }
    // With the FIFO in the log's own place there is nothing to look for, and log() would itself
    // open the FIFO.
    if (c.line) {
        EXPECT_TRUE(logHas(c.line)) << log();
    }
    // Before its handler is installed, SIGTERM would kill the helper by default and bySignal would
    // be true. The log cannot show that moment in the case without a line, so the process is asked
    // through /proc.
    ASSERT_TRUE(waitFor([&] { return catches(helper_->pid(), SIGTERM); }, 5s));
    helper_->sendSignal(SIGTERM);
    ASSERT_TRUE(waitFor([&] { return helperExit_.has_value(); }, 5s)) << "SIGTERM did not end it";
    EXPECT_FALSE(helperExit_->bySignal);
    EXPECT_EQ(helperExit_->status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    StateFiles, AFifoInAStateFilesPlace,
    ::testing::Values(
        StateFile{"settings", ".config/Quillery/quillery-helper.json", false, false,
                  "UserDefaults: cannot read "},
        StateFile{"PATH_cache", ".cache/Quillery/env.json", false, true, "Server spawned (pid "},
        StateFile{"first_launch_marker", ".local/share/Quillery/.first-launch-done", false, false,
                  "Helper boot"},
        StateFile{"helper_log", ".local/state/Quillery/helper.log", false, false, nullptr},
        StateFile{"connector_marker", ".local/share/Quillery/resolve-connector-installed-version",
                  true, false, "ResolveScriptInstaller: installed v"},
        StateFile{"installed_connector",
                  ".local/share/DaVinciResolve/Fusion/Scripts/Utility/Quillery.py", true, false,
                  "ResolveScriptInstaller: installed v"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
