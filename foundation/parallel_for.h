#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>

#include "foundation/worker_pool.h"

namespace foundation {

// Runs work on the indices 0 to count - 1 on up to `threads` threads (a pool of their own), each
// taking the next index that no thread has taken. Every thread first makes a worker of its own
// with `makeWorker()` (one that holds a decoder, say) and calls `worker(i)` for each index it
// takes. The first failure, in making a worker or in its work, stops the handing out of indices
// and is rethrown once every thread has ended. One thread runs even for no index, so that a worker
// that cannot be made is a failure whatever the input.
template <typename MakeWorker>
void parallelFor(size_t count, size_t threads, const MakeWorker& makeWorker) {
    WorkerPool pool(std::max<size_t>(1, std::min(threads, count)));
    std::atomic<size_t> next{0};
    FirstFailure failure;
    pool.onEveryThread([&](size_t) {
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

}  // namespace foundation
