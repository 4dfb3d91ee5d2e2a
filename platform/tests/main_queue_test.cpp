/*
 * Checks three queues: a virtual one whose clock moves only when advanced, the GLib main loop with
 * its timers and termination signals, and a serial queue. The callbacks append to a vector, and
 * the tests compare its order with the expected one.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "platform/mainqueue/main_queue.h"
#include "platform/mainqueue/serial_queue.h"
#include "platform/mainqueue/virtual_main_queue.h"

namespace {

TEST(VirtualMainQueue, RunsDelayedWorkInTimeOrderAndHonoursCancellation) {
    platform::VirtualMainQueue queue;
    std::vector<std::string> ran;
    // Notes the time as it runs: 30 and not 45, so the clock stands at the work's due time during
    // the call, not at the target of the advance.
    queue.postAfter(30, [&] { ran.push_back("30 s at " + std::to_string(int(queue.now()))); });
    auto cancelled = queue.postAfter(10, [&] { ran.push_back("cancelled"); });
    queue.postAfter(1, [&] {
        ran.push_back("1 s");
        // Posted at second 1 and due at second 2, so one advance must also run work that is added
        // along the way.
        queue.postAfter(1, [&] { ran.push_back("2 s"); });
    });
    auto ticks = queue.repeatEvery(20, [&] { ran.push_back("tick"); });
    queue.post([&] { ran.push_back("posted"); });
    cancelled->cancel();
    // Ticks fall at 20 and 40; the one due at 60 is cancelled before the next advance.
    queue.advance(45);
    ticks->cancel();
    queue.advance(100);
    EXPECT_EQ(ran,
              (std::vector<std::string>{"posted", "1 s", "2 s", "tick", "30 s at 30", "tick"}));
    EXPECT_EQ(queue.now(), 145);
}

TEST(GLibMainQueue, RunsPostsTimersAndTheTerminationSignalOnItsThread) {
    platform::GLibMainQueue queue;
    const auto mainThread = std::this_thread::get_id();
    std::vector<std::string> ran;
    auto onMain = [&](const std::string& what) {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        ran.push_back(what);
    };
    // The join makes sure this work is queued before the loop starts, so it comes first in the
    // record.
    std::thread([&] { queue.post([&] { onMain("posted from a thread"); }); }).join();
    auto cancelled = queue.postAfter(0.05, [&] { onMain("cancelled"); });
    cancelled->cancel();
    int ticks = 0;
    auto repeating = queue.repeatEvery(0.01, [&] {
        // Only the third tick is recorded, so the number of ticks that fit before the cancel does
        // not matter.
        if (++ticks == 3) {
            onMain("three ticks");
        }
    });
    queue.onTerminationSignal([&](const std::string& signalName) {
        onMain(signalName);
        // SIGQUIT is sent last and ends the loop, by which time the other three must have been
        // reported.
        if (signalName == "SIGQUIT") {
            queue.quit();
        }
    });
    queue.postAfter(0.1, [&] {
        repeating->cancel();
        for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
            ::kill(::getpid(), signal);
        }
    });
    queue.run();
    EXPECT_EQ(ran, (std::vector<std::string>{"posted from a thread", "three ticks", "SIGTERM",
                                             "SIGINT", "SIGHUP", "SIGQUIT"}));
}

TEST(GLibMainQueue, ASignalIgnoredAtTheStartStaysIgnored) {
    ::signal(SIGHUP, SIG_IGN);  // as nohup starts a program
    platform::GLibMainQueue queue;
    std::vector<std::string> received;
    queue.onTerminationSignal([&](const std::string& signalName) {
        received.push_back(signalName);
        queue.quit();
    });
    // SIGHUP goes first, so if it were handled it would be the first entry. Posting the signals
    // delays them until the loop runs.
    queue.post([] {
        ::kill(::getpid(), SIGHUP);
        ::kill(::getpid(), SIGTERM);
    });
    queue.run();
    EXPECT_EQ(received, std::vector<std::string>{"SIGTERM"});
}

TEST(SerialQueue, RunsWorkInOrderAndSyncWaitsForIt) {
    platform::SerialQueue queue;
    std::vector<int> order;
    for (int i = 0; i < 100; ++i) {
        queue.async([&order, i] { order.push_back(i); });
    }
    // The vector has no lock of its own; it may be read here only because sync returns after the
    // queued work is done.
    queue.sync();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
    }
}

}  // namespace
