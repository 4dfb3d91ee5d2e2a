/*
 * Callers append work to a deque under the mutex, and one thread running drain() takes it from the
 * front. The destructor sets a flag, wakes that thread and joins it.
 */
#include "platform/mainqueue/serial_queue.h"

#include <future>

namespace platform {

// thread_ is declared last, so the mutex, the condition and the deque exist before drain() uses
// them.
SerialQueue::SerialQueue() : thread_([this] { drain(); }) {}

SerialQueue::~SerialQueue() {
    {
        foundation::MutexLock guard(mutex_);
        stopping_ = true;
    }
    wake_.notifyAll();
    thread_.join();
}

void SerialQueue::async(std::function<void()> work) {
    {
        foundation::MutexLock guard(mutex_);
        work_.push_back(std::move(work));
    }
    wake_.notifyOne();
}

void SerialQueue::sync(std::function<void()> work) {
    std::promise<void> done;
    async([&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

void SerialQueue::drain() {
    for (;;) {
        std::function<void()> work;
        {
            foundation::MutexLock lock(mutex_);
            while (!stopping_ && work_.empty()) {
                wake_.wait(mutex_);
            }
            // Stopping alone does not end the loop: it returns only once the deque is empty too.
            if (work_.empty()) {
                return;
            }
            work = std::move(work_.front());
            work_.pop_front();
        }
        work();
    }
}

}  // namespace platform
