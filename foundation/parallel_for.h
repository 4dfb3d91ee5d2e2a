#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

#include "foundation/mutex.h"

namespace foundation {

// The first of the failures of several threads.
class FirstFailure {
  public:
    void keep(std::exception_ptr failure) EXCLUDES(mutex_);
    // Rethrows the failure kept, if any.
    void rethrow() EXCLUDES(mutex_);

  private:
    Mutex mutex_;
    std::exception_ptr failure_ GUARDED_BY(mutex_);
};

// Runs work on the indices 0 to count - 1 on up to `threads` threads, each taking the next index
// that no thread has taken. Every thread first makes a worker of its own with `makeWorker()` (one
// that holds a decoder, say) and calls `worker(i)` for each index it takes. The first failure, in
// making a worker or in its work, stops the handing out of indices and is rethrown once every
// thread has ended. One thread runs even for no index, so that a worker that cannot be made is a
// failure whatever the input.
template <typename MakeWorker>
void parallelFor(size_t count, size_t threads, const MakeWorker& makeWorker) {
    std::atomic<size_t> next{0};
    FirstFailure failure;
    auto loop = [&] {
        try {
            auto worker = makeWorker();
            for (size_t i = next++; i < count; i = next++) {
                worker(i);
            }
        } catch (...) {
            failure.keep(std::current_exception());
            next = count;
        }
    };
    std::vector<std::thread> pool;
    const size_t size = std::max<size_t>(1, std::min(threads, count));
    pool.reserve(size);
    for (size_t t = 0; t < size; ++t) {
        pool.emplace_back(loop);
    }
    for (auto& thread : pool) {
        thread.join();
    }
    failure.rethrow();
}

}  // namespace foundation
