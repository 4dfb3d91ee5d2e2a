/*
 * Checks parallelFor from the caller's side: how many workers it makes, that each index runs once,
 * and when a failure comes out. The counts are atomics because workers run on several threads at
 * once. They are compared after parallelFor has returned or thrown, when its threads have ended.
 */
#include "foundation/parallel_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using foundation::parallelFor;

namespace {

TEST(ParallelFor, RunsEveryIndexOnceOnAWorkerOfEachThread) {
    // The workers expected are max(1, min(threads, count)): 3 for 3 indices on 8 threads, 1 for 5
    // indices on 0 threads.
    const struct {
        size_t count;
        size_t threads;
        size_t workers;  // made
    } cases[] = {{0, 4, 1}, {1, 4, 1}, {3, 8, 3}, {10, 1, 1}, {200, 4, 4}, {5, 0, 1}};
    for (const auto& c : cases) {
        std::vector<std::atomic<int>> runs(c.count);
        std::atomic<size_t> workers{0};
        parallelFor(c.count, c.threads, [&] {
            ++workers;
            // Each worker's own state: a worker shared between threads would be seen twice.
            return [&, owner = std::make_unique<std::thread::id>(std::this_thread::get_id())](
                       size_t i) {
                EXPECT_EQ(*owner, std::this_thread::get_id());
                ++runs[i];
            };
        });
        EXPECT_EQ(workers, c.workers) << c.count << " on " << c.threads;
        for (size_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(runs[i], 1) << i << " of " << c.count << " on " << c.threads;
        }
    }
}

TEST(ParallelFor, TheFirstFailureStopsTheWorkAndReachesTheCallerOnceEveryThreadHasEnded) {
    std::atomic<size_t> ran{0};
    auto failAtFive = [&] {
        return [&](size_t i) {
            ++ran;
            if (i == 5) {
                throw std::runtime_error("five");
            }
        };
    };
    // On one thread the indices go in order: none runs after the failure.
    EXPECT_THROW(
        try { parallelFor(1000, 1, failAtFive); } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "five");
            // Thrown on so that EXPECT_THROW still sees the exception after its message has been
            // checked.
            throw;
        },
        std::runtime_error);
    // Indices 0 to 5 make six runs, the failing one included.
    EXPECT_EQ(ran, 6u);

    std::atomic<int> running{0};
    EXPECT_THROW(parallelFor(1000, 4,
                             [&] {
                                 return [&](size_t i) {
                                     ++running;
                                     std::this_thread::yield();
                                     // Lowered before the throw, so the failing index does not
                                     // leave the count above 0.
                                     --running;
                                     if (i == 5) {
                                         throw std::runtime_error("five");
                                     }
                                 };
                             }),
                 std::runtime_error);
    EXPECT_EQ(running, 0);  // no thread was still working when the failure arrived
}

TEST(ParallelFor, AWorkerThatCannotBeMadeIsAFailureEvenWithNothingToDo) {
    auto cannotBeMade = [] {
        throw std::runtime_error("no decoder");
        // Never reached, but it makes the lambda's return type a worker; with void, parallelFor
        // could not declare its `worker` variable.
        return [](size_t) {};
    };
    EXPECT_THROW(parallelFor(0, 4, cannotBeMade), std::runtime_error);
    EXPECT_THROW(parallelFor(10, 4, cannotBeMade), std::runtime_error);
}

}  // namespace
