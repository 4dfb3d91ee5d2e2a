#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>

#include "foundation/worker_pool.h"

namespace foundation {

// Runs work on the indices 0 to count - 1 on the pool's threads, each taking the next index that
// no thread has taken. Every thread first makes a worker of its own with `makeWorker()` (one that
// holds a decoder, say) and calls `worker(i)` for each index it takes; threads beyond the count
// make none. The first failure, in making a worker or in its work, stops the handing out of
// indices and is rethrown once every thread has ended. One thread runs even for no index, so that
// a worker that cannot be made is a failure whatever the input.
template <typename MakeWorker>
void parallelFor(WorkerPool& pool, size_t count, const MakeWorker& makeWorker) {
    std::atomic<size_t> next{0};
    FirstFailure failure;
    pool.onEveryThread([&](size_t thread) {
        if (thread > 0 && thread >= count) {
            return;
        }
        try {
            auto worker = makeWorker();
            for (size_t i = next++; i < count; i = next++) {
                worker(i);
            }
        } catch (...) {
            failure.keep(std::current_exception());
            next = count;
        }
    });
    failure.rethrow();
}

// The same on up to `threads` threads of a pool of its own.
template <typename MakeWorker>
void parallelFor(size_t count, size_t threads, const MakeWorker& makeWorker) {
    WorkerPool pool(std::max<size_t>(1, std::min(threads, count)));
    parallelFor(pool, count, makeWorker);
}

}  // namespace foundation
