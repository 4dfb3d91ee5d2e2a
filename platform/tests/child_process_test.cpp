#include "platform/process/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/mainqueue/virtual_main_queue.h"
#include "platform/tests/waiting.h"

using platform::ChildProcess;
using platform::Termination;

namespace {

std::optional<Termination> waitForExit(platform::VirtualMainQueue& queue,
                                       std::optional<Termination>& exit) {
    platform::testing::runUntil(queue, [&] { return exit.has_value(); });
    return exit;
}

struct Collected {
    std::mutex mutex;
    std::string out, err;
    ChildProcess::OutputHandler sink(std::string& into) {
        return [this, &into](const char* bytes, size_t n) {
            std::lock_guard<std::mutex> guard(mutex);
            into.append(bytes, n);
        };
    }
};

TEST(ChildProcess, ReadsBothPipesAndReportsTheExitOnTheMainQueue) {
    platform::VirtualMainQueue queue;
    Collected collected;
    std::optional<Termination> exit;
    auto child = ChildProcess::start(
        queue,
        {"/bin/sh", {"-c", "pwd; echo $GREETING; echo oops >&2; exit 3"}, "/usr", {"GREETING=hi"}},
        collected.sink(collected.out), collected.sink(collected.err),
        [&](Termination t) { exit = t; });
    ASSERT_TRUE(waitForExit(queue, exit));
    EXPECT_EQ(exit->status, 3);
    EXPECT_FALSE(exit->bySignal);
    EXPECT_FALSE(child->isRunning());
    EXPECT_EQ(collected.out, "/usr\nhi\n");
    EXPECT_EQ(collected.err, "oops\n");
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
    EXPECT_EQ(exit->status, SIGTERM);
}

// The first line the child prints: the process id of what it started in the background.
pid_t startedInTheBackground(platform::VirtualMainQueue& queue, Collected& collected) {
    platform::testing::runUntil(queue, [&] {
        std::lock_guard<std::mutex> guard(collected.mutex);
        return collected.out.find('\n') != std::string::npos;
    });
    std::lock_guard<std::mutex> guard(collected.mutex);
    return collected.out.empty() ? -1 : std::stoi(collected.out);
}

TEST(ChildProcess, ASignalReachesEverythingTheChildStarted) {
    platform::VirtualMainQueue queue;
    Collected collected;
    std::optional<Termination> exit;
    auto child =
        ChildProcess::start(queue, {"/bin/sh", {"-c", "sleep 600 & echo $!; wait"}, "/", {}},
                            collected.sink(collected.out), {}, [&](Termination t) { exit = t; });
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
    auto child = ChildProcess::start(
        queue, {"/bin/sh", {"-c", "trap '' TERM; sleep 600 & echo $!; exit 0"}, "/", {}},
        collected.sink(collected.out), {}, [&](Termination t) { exit = t; });
    const pid_t background = startedInTheBackground(queue, collected);
    ASSERT_GT(background, 0);
    ASSERT_TRUE(waitForExit(queue, exit));
    EXPECT_EQ(exit->status, 0);
    EXPECT_TRUE(platform::testing::waitUntilGone(background));
}

TEST(ChildProcess, AProgramThatCannotStartThrows) {
    platform::VirtualMainQueue queue;
    EXPECT_THROW(
        ChildProcess::start(queue, {"/nonexistent/node", {}, "/", {}}, {}, {}, [](auto) {}),
        std::runtime_error);
}

}  // namespace
