#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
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

// Threads kept for the life of the pool that run one job at a time beside the thread that hands it
// over, so that a job of many small pieces (a decoding step's products) does not pay for starting
// threads. The pool joins its threads when destroyed.
class WorkerPool {
  public:
    // `threads` counts the caller: a pool of one thread (or none) starts no thread of its own.
    explicit WorkerPool(std::size_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The threads a job runs on, the caller included.
    std::size_t threads() const { return workers_.size() + 1; }

    // Runs task(0) .. task(count - 1) on the caller and the pool's threads, each index once, and
    // returns when all have run; the first failure of a task is rethrown then. Called from inside
    // one of this pool's tasks, or while another caller's job runs, it runs the tasks on the
    // calling thread alone.
    void run(std::size_t count, const std::function<void(std::size_t)>& task)
        EXCLUDES(submit_, mutex_);

    // Runs task(t) once on each thread t of the pool (0 is the caller), as run does.
    void onEveryThread(const std::function<void(std::size_t)>& task) EXCLUDES(submit_, mutex_);

  private:
    void runJob(std::size_t count, const std::function<void(std::size_t)>& task, bool onePerThread)
        EXCLUDES(submit_, mutex_);
    void takeTasks() REQUIRES(mutex_);
    void work() EXCLUDES(mutex_);

    std::vector<std::thread> workers_;
    Mutex submit_;  // held by the caller whose job runs
    Mutex mutex_;
    ConditionVariable wake_;
    ConditionVariable done_;
    const std::function<void(std::size_t)>* task_ GUARDED_BY(mutex_) = nullptr;
    std::size_t count_ GUARDED_BY(mutex_) = 0;
    std::size_t next_ GUARDED_BY(mutex_) = 0;
    std::size_t finished_ GUARDED_BY(mutex_) = 0;
    bool onePerThread_ GUARDED_BY(mutex_) = false;
    std::uint64_t generation_ GUARDED_BY(mutex_) = 0;
    bool stopping_ GUARDED_BY(mutex_) = false;
    FirstFailure failure_;
};

}  // namespace foundation
