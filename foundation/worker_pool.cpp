#include "foundation/worker_pool.h"

#include <utility>

namespace foundation {
namespace {

// The pool whose task this thread is running, if any: a job handed to it from inside its own
// task runs where it is.
thread_local const WorkerPool* runningTaskOf = nullptr;

void runInline(std::size_t count, const std::function<void(std::size_t)>& task) {
    for (std::size_t i = 0; i < count; ++i) {
        task(i);
    }
}

}  // namespace

void FirstFailure::keep(std::exception_ptr failure) {
    MutexLock lock(mutex_);
    if (!failure_) {
        failure_ = std::move(failure);
    }
}

void FirstFailure::rethrow() {
    std::exception_ptr failure;
    {
        MutexLock lock(mutex_);
        failure = std::exchange(failure_, nullptr);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

WorkerPool::WorkerPool(std::size_t threads) {
    for (std::size_t n = 1; n < threads; ++n) {
        workers_.emplace_back([this] { work(); });
    }
}

WorkerPool::~WorkerPool() {
    {
        MutexLock lock(mutex_);
        stopping_ = true;
        wake_.notifyAll();
    }
    for (std::thread& worker : workers_) {
        worker.join();
    }
}

void WorkerPool::run(std::size_t count, const std::function<void(std::size_t)>& task) {
    runJob(count, task, false);
}

void WorkerPool::onEveryThread(const std::function<void(std::size_t)>& task) {
    runJob(threads(), task, true);
}

void WorkerPool::runJob(std::size_t count, const std::function<void(std::size_t)>& task,
                        bool onePerThread) {
    if (count == 0) {
        return;
    }
    if (workers_.empty() || (count == 1 && !onePerThread) || runningTaskOf == this ||
        !submit_.tryLock()) {
        runInline(count, task);
        return;
    }
    mutex_.lock();
    task_ = &task;
    count_ = count;
    next_ = 0;
    finished_ = 0;
    onePerThread_ = onePerThread;
    ++generation_;
    wake_.notifyAll();
    takeTasks();
    while (finished_ < count_) {
        done_.wait(mutex_);
    }
    task_ = nullptr;
    mutex_.unlock();
    submit_.unlock();
    failure_.rethrow();
}

// Runs the job's remaining indices (one at most when each thread takes one), the lock released
// while each runs.
void WorkerPool::takeTasks() {
    const WorkerPool* outer = std::exchange(runningTaskOf, this);
    bool taken = false;
    while (task_ != nullptr && next_ < count_ && !(onePerThread_ && taken)) {
        const std::size_t index = next_++;
        taken = true;
        const std::function<void(std::size_t)>* task = task_;
        mutex_.unlock();
        try {
            (*task)(index);
        } catch (...) {
            failure_.keep(std::current_exception());
        }
        mutex_.lock();
        if (++finished_ == count_) {
            done_.notifyAll();
        }
    }
    runningTaskOf = outer;
}

void WorkerPool::work() {
    MutexLock lock(mutex_);
    // Every job comes after the pool was made: one handed over before this thread first ran is
    // still this thread's to join (a job of one index per thread waits for it).
    std::uint64_t seen = 0;
    while (true) {
        while (!stopping_ && generation_ == seen) {
            wake_.wait(mutex_);
        }
        if (stopping_) {
            return;
        }
        seen = generation_;
        takeTasks();
    }
}

}  // namespace foundation
