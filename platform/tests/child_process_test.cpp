/*
 * Starts real programs through ChildProcess and checks their output, their exit reports and what
 * becomes of the processes they start. Output arrives on a watching thread and is gathered in
 * Collected under a mutex, while the exit handler runs when the test drives its VirtualMainQueue.
 * A test therefore waits by running the queue until the exit, or a line of output, is there.
 * Process ids printed by the shell scripts let a test look at grandchildren it has no handle for.
 */
#include "platform/process/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "foundation/mutex.h"
#include "platform/mainqueue/virtual_main_queue.h"
#include "platform/tests/waiting.h"

using platform::ChildProcess;
using platform::Termination;

namespace {

// The caller's exit handler fills `exit` while the queue runs. Callers assert on the returned copy
// before they dereference their own.
std::optional<Termination> waitForExit(platform::VirtualMainQueue& queue,
                                       std::optional<Termination>& exit) {
    platform::testing::runUntil(queue, [&] { return exit.has_value(); });
    return exit;
}

// What the child wrote, appended on its watching thread and read on the test's.
class Collected {
  public:
    ChildProcess::OutputHandler outSink() { return sink(&Collected::out_); }
    ChildProcess::OutputHandler errSink() { return sink(&Collected::err_); }
    std::string out() {
        // The string is copied under the lock, so the caller's copy stays put while the child goes
        // on writing.
        foundation::MutexLock guard(mutex_);
        return out_;
    }
    std::string err() {
        foundation::MutexLock guard(mutex_);
        return err_;
    }

  private:
    // The handler keeps `this`, so a Collected must outlive the child that writes to it. The tests
    // declare it before the handle, which is then destroyed first.
    ChildProcess::OutputHandler sink(std::string Collected::*into) {
        return [this, into](const char* bytes, size_t n) {
            foundation::MutexLock guard(mutex_);
            (this->*into).append(bytes, n);
        };
    }
    foundation::Mutex mutex_;
    std::string out_ GUARDED_BY(mutex_);
    std::string err_ GUARDED_BY(mutex_);
};

TEST(ChildProcess, ReadsBothPipesAndReportsTheExitOnTheMainQueue) {
    platform::VirtualMainQueue queue;
    Collected collected;
    std::optional<Termination> exit;
    // The script shows that the working folder and the environment arrive: pwd prints /usr and
    // GREETING prints hi. The separate pipes keep oops out of the first text.
    auto child = ChildProcess::start(
        queue,
        {"/bin/sh", {"-c", "pwd; echo $GREETING; echo oops >&2; exit 3"}, "/usr", {"GREETING=hi"}},
        collected.outSink(), collected.errSink(), [&](Termination t) { exit = t; });
    ASSERT_TRUE(waitForExit(queue, exit));
    EXPECT_EQ(exit->status, 3);
    EXPECT_FALSE(exit->bySignal);
    EXPECT_FALSE(child->isRunning());
    EXPECT_EQ(collected.out(), "/usr\nhi\n");
    EXPECT_EQ(collected.err(), "oops\n");
}

TEST(ChildProcess, ASignalledChildReportsTheSignal) {
    platform::VirtualMainQueue queue;
    std::optional<Termination> exit;
    auto child = ChildProcess::start(queue, {"/bin/sleep", {"30"}, "/", {}}, {}, {},
                                     [&](Termination t) { exit = t; });
    EXPECT_TRUE(child->isRunning());
    child->sendSignal(SIGTERM);
    ASSERT_TRUE(waitForExit(queue, exit));
    EXPECT_TRUE(exit->bySignal);
    // With bySignal set, status holds the signal's number instead of an exit code.
    EXPECT_EQ(exit->status, SIGTERM);
}

// The first line the child prints: the process id of what it started in the background.
pid_t startedInTheBackground(platform::VirtualMainQueue& queue, Collected& collected) {
    // Waits for the newline, not just for some output, so that a process id delivered in two parts
    // is not read half.
    platform::testing::runUntil(queue,
                                [&] { return collected.out().find('\n') != std::string::npos; });
    const std::string out = collected.out();
    // stoi stops at the newline. Without output the result is -1, which the callers' check for a
    // positive id catches before anything is done with it.
    return out.empty() ? -1 : std::stoi(out);
}

TEST(ChildProcess, ASignalReachesEverythingTheChildStarted) {
    platform::VirtualMainQueue queue;
    Collected collected;
    std::optional<Termination> exit;
    // The shell prints the id of its background sleep, then waits, so it is still running when the
    // signal is sent.
    auto child =
        ChildProcess::start(queue, {"/bin/sh", {"-c", "sleep 600 & echo $!; wait"}, "/", {}},
                            collected.outSink(), {}, [&](Termination t) { exit = t; });
    const pid_t background = startedInTheBackground(queue, collected);
    ASSERT_GT(background, 0);
    child->sendSignal(SIGTERM);
    ASSERT_TRUE(waitForExit(queue, exit));
    EXPECT_TRUE(platform::testing::waitUntilGone(background));
}

TEST(ChildProcess, WhatTheChildLeavesBehindEndsWithIt) {
    platform::VirtualMainQueue queue;
    Collected collected;
    std::optional<Termination> exit;
    // An ignored signal stays ignored in what the shell starts, so the sleep does not end on
    // SIGTERM. It also holds the output pipe open after the shell has exited with 0.
    auto child = ChildProcess::start(
        queue, {"/bin/sh", {"-c", "trap '' TERM; sleep 600 & echo $!; exit 0"}, "/", {}},
        collected.outSink(), {}, [&](Termination t) { exit = t; });
    const pid_t background = startedInTheBackground(queue, collected);
    ASSERT_GT(background, 0);
    ASSERT_TRUE(waitForExit(queue, exit));
    EXPECT_EQ(exit->status, 0);
    EXPECT_TRUE(platform::testing::waitUntilGone(background));
}

// The handle owns the thread that watches the child: dropping it ends the child and the watch,
// and nothing is reported after.
TEST(ChildProcess, ALastHandleDroppedEndsTheChildUnreported) {
    platform::VirtualMainQueue queue;
    bool reported = false;
    auto child = ChildProcess::start(queue, {"/bin/sleep", {"600"}, "/", {}}, {}, {},
                                     [&](Termination) { reported = true; });
    // The id is taken while the handle still exists; after the reset there is nothing left to ask.
    const pid_t pid = child->pid();
    child.reset();
    EXPECT_FALSE(platform::testing::isAlive(pid));
    // A report already posted to the queue would run here and set the flag.
    queue.runUntilIdle();
    EXPECT_FALSE(reported);
}

// A grandchild in a session of its own outlives the group's end and keeps the pipes open: the
// exit is reported after the grace, and dropping the handle does not wait for the grandchild.
TEST(ChildProcess, AGrandchildHoldingThePipesDelaysNeitherTheExitNorTheHandlesEnd) {
    platform::VirtualMainQueue queue;
    Collected collected;
    std::optional<Termination> exit;
    // setsid takes the inner shell out of the child's process group, beyond a signal sent to that
    // group. Since exec keeps the process id, the printed one is that of the sleep.
    auto child = ChildProcess::start(
        queue, {"/bin/sh", {"-c", "setsid sh -c 'echo $$; exec sleep 600' & wait"}, "/", {}},
        collected.outSink(), {}, [&](Termination t) { exit = t; });
    const pid_t grandchild = startedInTheBackground(queue, collected);
    ASSERT_GT(grandchild, 0);
    child->sendSignal(SIGTERM);
    ASSERT_TRUE(waitForExit(queue, exit));
    EXPECT_EQ(exit->status, SIGTERM);
    child.reset();
    // Still alive, it proves that the reset did not wait for it. The test then kills it itself, or
    // it would sleep on for up to 600 seconds.
    EXPECT_TRUE(platform::testing::isAlive(grandchild));
    ::kill(grandchild, SIGKILL);
}

TEST(ChildProcess, AProgramThatCannotStartThrows) {
    platform::VirtualMainQueue queue;
    // The failure comes out of start itself, so there is no handle and no exit to wait for.
    EXPECT_THROW(
        ChildProcess::start(queue, {"/nonexistent/node", {}, "/", {}}, {}, {}, [](auto) {}),
        std::runtime_error);
}

}  // namespace
