#include "platform/process/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/mainqueue/virtual_main_queue.h"

using platform::ChildProcess;
using platform::Termination;

namespace {

// Runs the queue until the child's exit has been delivered, for at most ten seconds.
std::optional<Termination> waitForExit(platform::VirtualMainQueue& queue,
                                       std::optional<Termination>& exit) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!exit && std::chrono::steady_clock::now() < deadline) {
        queue.runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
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

TEST(ChildProcess, AProgramThatCannotStartThrows) {
    platform::VirtualMainQueue queue;
    EXPECT_THROW(
        ChildProcess::start(queue, {"/nonexistent/node", {}, "/", {}}, {}, {}, [](auto) {}),
        std::runtime_error);
}

}  // namespace
