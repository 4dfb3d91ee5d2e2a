/*
 * The server supervisor is tested with real child processes but virtual timers. Output, exits and
 * sockets need real time, which `runUntil` lets pass, whereas restart delays, the stability period
 * and the kill timeout elapse only when a test advances `queue_`. A test therefore waits for an
 * exit to be handled first and then advances the clock to the restart it scheduled. Results are
 * read from the manager's status and attempt count, from the queue's next delay and from the text
 * of the helper log.
 */
#include "helper-app/Sources/server/server_manager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "foundation/files.h"
#include "foundation/uuid.h"
#include "helper-app/Sources/server/bundled_paths.h"
#include "helper-app/tests/temporary_home.h"
#include "platform/files/descriptor_writes.h"
#include "platform/mainqueue/virtual_main_queue.h"
#include "platform/tests/loopback_sockets.h"
#include "platform/tests/waiting.h"

namespace fs = std::filesystem;
using quillery::helper::LogRotator;
using quillery::helper::ServerManager;
using quillery::helper::ServerStatus;

namespace {

using platform::testing::connectTo;

// Sends one keep-alive GET of the registry on the connection and reads until the answer's body.
bool getRegistry(int fd) {
    const std::string request =
        "GET /api/resolve/bridge HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n";
    if (!platform::writeAll(fd, request)) {
        return false;
    }
    std::string answer;
    char buffer[4096];
    // The answer may arrive in pieces, so the search runs over everything collected and finds the
    // word even when it is split between two reads. A closed connection or a read error ends the
    // loop with false. The descriptor stays open for the caller.
    while (answer.find("openSeq") == std::string::npos) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        answer.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

// A supervisor on virtual time whose children are real processes: a shell script or a Node.js
// program written by the test.
class ServerManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        log_ = std::make_unique<LogRotator>("helper.log");
        port_ = platform::testing::freePort();
    }
    // This also runs after a failed assertion, so a child such as `sleep 600` does not outlive its
    // test. The pid has to be taken while the manager still exists.
    void TearDown() override {
        if (manager_ && manager_->process()) {
            ::kill(manager_->process()->pid(), SIGKILL);
        }
        manager_.reset();
    }

    // A second call within a test stands for a new helper: the new manager is built first, then
    // the assignment destroys the old one. The port, the log and the home stay the same.
    void makeManager(const fs::path& program, const std::string& script, const char* name) {
        const auto file = home_ / name;
        std::ofstream(file) << script;
        manager_ = std::make_unique<ServerManager>(queue_, program, file, port_, *log_,
                                                   [] { return std::string("/usr/bin:/bin"); });
    }
    void shellServer(const std::string& script) { makeManager("/bin/sh", script, "server.sh"); }
    void nodeServer(const std::string& script) {
        makeManager("/usr/bin/node", script, "server.js");
    }

    // Real time passes until the current child's exit has been handled. A child that exits at
    // once may have been handled already, while the queue ran the start that launched it.
    void awaitExit() {
        const auto child = manager_->process();
        // The wait ends when `process()` is empty or returns a different child, so a restart that
        // has already happened counts as well.
        ASSERT_TRUE(platform::testing::runUntil(queue_, [&] {
            return !child || manager_->process() != child;
        })) << "the child did not exit";
    }

    std::string logged() {
        // Syncing first makes sure that lines already logged are in the file when it is read.
        log_->sync();
        return fs::exists(log_->fileURL()) ? foundation::readFile(log_->fileURL()) : "";
    }
    size_t spawns() {
        const auto text = logged();
        size_t n = 0;
        for (auto at = text.find("Server spawned"); at != std::string::npos;
             at = text.find("Server spawned", at + 1)) {
            ++n;
        }
        return n;
    }

    quillery::helper::testing::TemporaryHome temporaryHome_;
    // Initialised from `temporaryHome_`, so it must stay declared after it. The manager likewise
    // comes after the queue and the log it uses.
    const fs::path home_ = temporaryHome_.path();
    platform::VirtualMainQueue queue_;
    std::unique_ptr<LogRotator> log_;
    std::unique_ptr<ServerManager> manager_;
    int port_ = 0;
};

TEST_F(ServerManagerTest, CrashesBackOffOneTwoFourEightSixteenThirtyThenStayAtThirty) {
    shellServer("exit 1");
    manager_->start();
    // The delay doubles with each attempt and is capped at 30: the fifth waits 16 seconds, and the
    // sixth would wait 32.
    const double delays[] = {1, 2, 4, 8, 16, 30, 30};
    for (int crash = 1; crash <= 7; ++crash) {
        ASSERT_TRUE(platform::testing::runUntil(
            queue_, [&] { return manager_->restartAttempt() == crash; }));
        EXPECT_EQ(spawns(), static_cast<size_t>(crash));
        // From the sixth crash on the status says stuck, yet restarts go on every 30 seconds.
        EXPECT_EQ(manager_->status(),
                  crash <= 5 ? ServerStatus::restarting(crash) : ServerStatus::stuck());
        // Waiting for the crash leaves virtual time alone, so the next delay is still the full
        // one.
        EXPECT_EQ(queue_.nextDelay(), delays[crash - 1]) << "crash " << crash;
        queue_.advance(delays[crash - 1]);
    }
    const auto text = logged();
    EXPECT_NE(text.find("Server crashed (exit 1); restart attempt 1 in 1s\n"), std::string::npos);
    EXPECT_NE(text.find("Server crashed (exit 1); restart attempt 6 in 30s\n"), std::string::npos);
    EXPECT_NE(text.find("Server crashed (exit 1); restart attempt 7 in 30s\n"), std::string::npos);
}

TEST_F(ServerManagerTest, TheServerGetsASecretTokenKeptAcrossRestartsAndNewForEachHelper) {
    ::setenv("QUILLERY_SERVER_TOKEN", "inherited", 1);
    // Each run appends the token it was given, so the file records one line per start. The
    // inherited value set above must be replaced, which the length and digit checks below confirm.
    const std::string script = "echo \"$QUILLERY_SERVER_TOKEN\" >> tokens; exit 1";
    shellServer(script);
    manager_->start();
    ASSERT_TRUE(
        platform::testing::runUntil(queue_, [&] { return manager_->restartAttempt() == 1; }));
    queue_.advance(1);
    ASSERT_TRUE(
        platform::testing::runUntil(queue_, [&] { return manager_->restartAttempt() == 2; }));
    // The first manager has run twice and has a restart pending in 2 seconds. Replacing it drops
    // that restart, so the third token comes from the new manager.
    shellServer(script);  // the next helper
    manager_->start();
    ASSERT_TRUE(
        platform::testing::runUntil(queue_, [&] { return manager_->restartAttempt() == 1; }));
    ::unsetenv("QUILLERY_SERVER_TOKEN");

    std::istringstream lines(foundation::readFile(home_ / "tokens"));
    std::vector<std::string> tokens;
    for (std::string line; std::getline(lines, line);) {
        tokens.push_back(line);
    }
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[0], tokens[1]);
    EXPECT_NE(tokens[1], tokens[2]);
    for (const auto& token : tokens) {
        EXPECT_EQ(token.size(), 64u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    }
}

TEST_F(ServerManagerTest, SixtySecondsOfRunningResetTheCounter) {
    // The marker file makes only the first run fail. With `exec`, sleep takes over the shell's
    // pid, so the signal sent later reaches it directly.
    shellServer("test -f crashed || { touch crashed; exit 1; }\nexec sleep 600");
    manager_->start();
    awaitExit();  // the first run crashes
    queue_.advance(1);
    ASSERT_EQ(manager_->status(), ServerStatus::running());
    // One second beyond the 60 lets the stability timer fire.
    queue_.advance(61);
    EXPECT_EQ(manager_->restartAttempt(), 0);
    EXPECT_NE(logged().find("Server stable 60s \u2014 restart counter reset (was 1)"),
              std::string::npos);
    manager_->process()->sendSignal(SIGKILL);
    awaitExit();
    // After the reset the count starts again at attempt 1 with a delay of 1 second, where a second
    // crash in a row would have waited 2. For a killed child the logged number is the signal, 9.
    EXPECT_NE(logged().find("Server crashed (exit 9); restart attempt 1 in 1s"), std::string::npos);
}

TEST_F(ServerManagerTest, ACrashUnderAKeptAliveConnectionIsRestarted) {
    manager_ =
        std::make_unique<ServerManager>(queue_, "/usr/bin/node", QUILLERY_SERVER_SCRIPT, port_,
                                        *log_, [] { return std::string("/usr/bin:/bin"); });
    manager_->start();
    int client = -1;
    ASSERT_TRUE(
        platform::testing::runUntil(queue_, [&] { return (client = connectTo(port_)) >= 0; }));
    // A served request proves that the server has accepted the connection and not merely that the
    // kernel queued it. The client keeps its end open across the kill, which is what leaves the
    // port occupied.
    ASSERT_TRUE(getRegistry(client));

    manager_->process()->sendSignal(SIGKILL);
    awaitExit();
    EXPECT_EQ(manager_->status(), ServerStatus::restarting(1));
    // The dead server's end of the connection lingers: a bind without address reuse fails.
    EXPECT_EQ(platform::testing::boundSocket(port_, false), -1);

    // The restart has to get past the port check although a plain bind has just failed, or the
    // supervisor would report the port as in use.
    queue_.advance(1);
    EXPECT_EQ(manager_->status(), ServerStatus::running());
    int again = -1;
    // The status is running as soon as the process is started, before node listens, so connecting
    // is retried.
    ASSERT_TRUE(
        platform::testing::runUntil(queue_, [&] { return (again = connectTo(port_)) >= 0; }));
    EXPECT_TRUE(getRegistry(again));
    ::close(again);
    ::close(client);
}

TEST_F(ServerManagerTest, ASupervisorGoneWithinTheRestartDelayStartsNothing) {
    shellServer("exec sleep 600");
    // With no child to stop, the restart is merely scheduled, and the manager is destroyed before
    // the delay is over.
    manager_->restart();
    manager_.reset();
    queue_.advance(1);
    EXPECT_EQ(spawns(), 0u);
    EXPECT_FALSE(queue_.nextDelay());
}

TEST_F(ServerManagerTest, AStopDuringTheDelayCancelsTheRestartButARestartStartsOnce) {
    shellServer("exit 1");
    manager_->start();
    awaitExit();
    // The crash has scheduled a restart in 1 second; the stop must cancel it, so a whole minute
    // brings no second spawn.
    manager_->stop(ServerStatus::idle());
    queue_.advance(60);
    EXPECT_EQ(manager_->status(), ServerStatus::idle());
    EXPECT_EQ(spawns(), 1u);

    manager_->start();
    awaitExit();
    // A crash restart is pending here as well. The explicit restart replaces it and starts the
    // child after 0.2 seconds, giving three spawns: one before the stop, one from the start and
    // one from this call.
    manager_->restart();
    queue_.advance(0.2);
    EXPECT_EQ(spawns(), 3u);
    awaitExit();
    manager_->stop(ServerStatus::stopped());
    queue_.advance(60);
    EXPECT_EQ(spawns(), 3u);

    // An editor that quits within the restart's delay: no server without an editor.
    manager_->restart();
    manager_->stop(ServerStatus::idle());
    queue_.advance(1);
    EXPECT_EQ(spawns(), 3u);
    EXPECT_EQ(manager_->status(), ServerStatus::idle());
}

TEST_F(ServerManagerTest, TheExitOfAnOlderChildLeavesTheNewerOneAlone) {
    shellServer("exec sleep 600");
    manager_->start();
    const auto older = manager_->process();
    manager_->start();  // nothing holds the port, so a second child starts
    const auto newer = manager_->process();
    ASSERT_NE(older, newer);
    older->sendSignal(SIGKILL);
    // The log line is awaited because `process()` already names the newer child and would not
    // change when the older one exits.
    EXPECT_TRUE(platform::testing::runUntil(queue_, [&] {
        return logged().find("after a newer server was started") != std::string::npos;
    }));
    EXPECT_EQ(manager_->process(), newer);
    EXPECT_EQ(manager_->status(), ServerStatus::running());
}

TEST_F(ServerManagerTest, ANodeServerThatIgnoresSigtermIsKilledAfterTwoSeconds) {
    nodeServer(
        "process.on('SIGTERM', () => console.log('ignoring SIGTERM'));\n"
        "console.log('ready'); setInterval(() => {}, 1000);\n");
    manager_->start();
    // "ready" comes after node has installed its handler.
    const auto serverLog = home_ / ".local/state/Quillery/server.log";
    ASSERT_TRUE(platform::testing::runUntil(queue_, [&] {
        return fs::exists(serverLog) &&
               foundation::readFile(serverLog).find("ready") != std::string::npos;
    }));
    // Taken now, because the manager may no longer have a process once the exit is handled.
    const pid_t pid = manager_->process()->pid();
    manager_->stop(ServerStatus::stopped());
    EXPECT_EQ(manager_->status(), ServerStatus::stopped());
    // Real time for SIGTERM to arrive: a child that obeyed it would exit here, and the check below
    // would fail. The kill timer is virtual and cannot fire yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    queue_.runUntilIdle();
    ASSERT_TRUE(manager_->process() && manager_->process()->isRunning());
    // This fires the kill timer at once, but the death of the child still takes real time.
    queue_.advance(2);
    awaitExit();
    EXPECT_NE(logged().find("SIGKILL sent to pid " + std::to_string(pid) + " (SIGTERM ignored)"),
              std::string::npos);
    EXPECT_EQ(manager_->status(), ServerStatus::stopped());
    EXPECT_FALSE(queue_.nextDelay());  // no restart after a requested stop
}

TEST_F(ServerManagerTest, EaddrinuseInTheLastBytesEndsTheLoopButNotEarlier) {
    // Each of the 2100 characters takes two bytes, so 4200 bytes precede the message and a tail
    // cut by bytes may begin inside a character. Setting `exitCode` instead of calling exit lets
    // node finish writing its output first.
    nodeServer(
        "process.stderr.write('\\u00e9'.repeat(2100) + 'Error: listen EADDRINUSE: address "
        "already in use\\n'); process.exitCode = 1;\n");
    manager_->start();
    awaitExit();
    EXPECT_EQ(manager_->status(), ServerStatus::portInUse());
    EXPECT_FALSE(queue_.nextDelay());
    EXPECT_NE(logged().find("Server exited with EADDRINUSE \u2014 abandoning restart loop"),
              std::string::npos);

    // Here 5000 bytes follow the word, which puts it outside the tail that is examined, so this is
    // an ordinary crash. The manager is new, hence attempt 1.
    nodeServer("process.stderr.write('EADDRINUSE\\n' + 'x'.repeat(5000)); process.exitCode = 1;\n");
    manager_->start();
    awaitExit();
    EXPECT_EQ(manager_->status(), ServerStatus::restarting(1));
}

TEST_F(ServerManagerTest, PreflightProblemsStartNothing) {
    // The test itself holds the port, so the start ends before any child is created.
    const int fd = platform::testing::boundSocket(port_, false);
    ASSERT_GE(fd, 0);
    shellServer("exit 0");
    manager_->start();
    EXPECT_EQ(manager_->status(), ServerStatus::portInUse());
    EXPECT_FALSE(manager_->process());
    ::close(fd);

    // The file exists but lacks the executable bit, and that is reported as not found too.
    const auto notExecutable = home_ / "node";
    std::ofstream(notExecutable) << "#!/bin/sh\n";
    // The variable is needed only while `BundledPaths::node()` works out the path, so it can be
    // unset before the start.
    setenv("DEV_NODE_PATH", notExecutable.c_str(), 1);
    makeManager(quillery::helper::BundledPaths::node(), "", "server.js");
    unsetenv("DEV_NODE_PATH");
    manager_->start();
    EXPECT_EQ(manager_->status(),
              ServerStatus::preflightFailed("node binary not found at " + notExecutable.string()));
    EXPECT_NE(logged().find("Pre-flight: node binary not found at " + notExecutable.string()),
              std::string::npos);

    // The port is free again and the node path is the usual one, so the missing script is the only
    // problem left.
    manager_ = std::make_unique<ServerManager>(queue_, "/usr/bin/node", home_ / "missing.js", port_,
                                               *log_);
    manager_->start();
    EXPECT_EQ(manager_->status(), ServerStatus::preflightFailed("server.js not found at " +
                                                                (home_ / "missing.js").string()));
}

TEST_F(ServerManagerTest, FiftyMegabytesOfOutputAreDrainedIntoARotatingLog) {
    nodeServer(
        "const chunk = 'y'.repeat(1 << 20) + '\\n';\n"
        "for (let i = 0; i < 50; i++) process.stdout.write(chunk);\n");
    manager_->start();
    awaitExit();
    // A second rotator with the same name is used to find the server log and its rotated files.
    LogRotator server("server.log");
    server.sync();
    EXPECT_TRUE(fs::exists(server.rotatedURL(3)));
    uint64_t kept = 0;
    for (const auto& file :
         {server.fileURL(), server.rotatedURL(1), server.rotatedURL(2), server.rotatedURL(3)}) {
        kept += fs::exists(file) ? fs::file_size(file) : 0;
    }
    EXPECT_GT(kept, 30u << 20);
    // The upper bound is exactly what the script writes: 50 lines of 1048576 characters and a
    // newline, 52428850 bytes. The lower bound of 30 MiB leaves room for old output to be rotated
    // away.
    EXPECT_LE(kept, 50u * ((1 << 20) + 1));
}

}  // namespace
