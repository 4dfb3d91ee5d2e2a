/*
 * Drives WorkerPool through its public calls: jobs in sequence, one task per thread, nested jobs,
 * concurrent callers and a failing task. Tasks record their runs in atomics or in ThreadsSeen, and
 * the totals are checked once the calls have returned or thrown, when the tasks have finished.
 */
#include "foundation/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/mutex.h"

namespace {

using foundation::WorkerPool;

// The threads that ran a job's tasks.
class ThreadsSeen {
  public:
    void add() EXCLUDES(mutex_) {
        foundation::MutexLock lock(mutex_);
        // A set keeps one entry per thread, however many of its tasks add it.
        seen_.insert(std::this_thread::get_id());
    }
    std::size_t count() EXCLUDES(mutex_) {
        foundation::MutexLock lock(mutex_);
        return seen_.size();
    }

  private:
    foundation::Mutex mutex_;
    std::set<std::thread::id> seen_ GUARDED_BY(mutex_);
};

TEST(WorkerPool, RunsEveryIndexOnceOnNoMoreThreadsThanItHas) {
    for (const std::size_t threads : {0U, 1U, 2U, 4U}) {
        WorkerPool pool(threads);
        EXPECT_EQ(pool.threads(), std::max<std::size_t>(threads, 1));
        // The same pool for one job after another.
        for (const std::size_t count : {0U, 1U, 3U, 500U}) {
            std::vector<std::atomic<int>> runs(count);
            ThreadsSeen seen;
            pool.run(count, [&](std::size_t i) {
                ++runs[i];
                seen.add();
            });
            for (std::size_t i = 0; i < count; ++i) {
                EXPECT_EQ(runs[i], 1) << i << " of " << count << " on " << threads;
            }
            // An upper bound only: a quick thread may take several indices before another wakes.
            EXPECT_LE(seen.count(), pool.threads());
        }
    }
}

TEST(WorkerPool, OnEveryThreadRunsOnceOnEachOfItsThreads) {
    WorkerPool pool(4);
    for (int job = 0; job < 20; ++job) {
        std::vector<std::atomic<int>> runs(4);
        ThreadsSeen seen;
        pool.onEveryThread([&](std::size_t t) {
            ++runs[t];
            seen.add();
        });
        // Exactly 4 here, as no thread may take a second index and the call waits for all four.
        EXPECT_EQ(seen.count(), 4U);
        for (const auto& run : runs) {
            EXPECT_EQ(run, 1);
        }
    }
}

TEST(WorkerPool, AJobHandedOverFromInsideATaskRunsOnThatTaskThread) {
    WorkerPool pool(3);
    std::atomic<int> inner{0};
    pool.run(6, [&](std::size_t) {
        const auto self = std::this_thread::get_id();
        // The pool sees that this thread is already inside one of its tasks and runs the four
        // indices inline; waiting for the outer job would block on the very task that waits.
        pool.run(4, [&](std::size_t) {
            EXPECT_EQ(std::this_thread::get_id(), self);
            ++inner;
        });
    });
    EXPECT_EQ(inner, 24);
}

TEST(WorkerPool, CallersAtOnceEachGetTheirJobDone) {
    WorkerPool pool(2);
    std::atomic<int> runs{0};
    std::vector<std::thread> callers;
    callers.reserve(4);
    for (int c = 0; c < 4; ++c) {
        callers.emplace_back([&] {
            for (int job = 0; job < 50; ++job) {
                // A caller that finds another's job under way runs its own 8 indices itself, so
                // its work is neither queued nor lost.
                pool.run(8, [&](std::size_t) { ++runs; });
            }
        });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(runs, 4 * 50 * 8);
}

TEST(WorkerPool, AFailureReachesTheCallerOnceEveryTaskHasRun) {
    WorkerPool pool(4);
    std::atomic<int> runs{0};
    EXPECT_THROW(pool.run(100,
                          [&](std::size_t i) {
                              ++runs;
                              if (i == 7) {
                                  throw std::runtime_error("seven");
                              }
                          }),
                 std::runtime_error);
    // Unlike in parallelFor, the throw at index 7 does not stop the other indices.
    EXPECT_EQ(runs, 100);
    // The failure is not kept for the next job.
    pool.run(10, [&](std::size_t) { ++runs; });
    EXPECT_EQ(runs, 110);
}

}  // namespace
