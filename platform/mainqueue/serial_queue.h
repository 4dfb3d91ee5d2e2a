#pragma once

#include <deque>
#include <functional>
#include <thread>

#include "foundation/mutex.h"

namespace platform {

// Work run in the order it was enqueued, one piece at a time, on a thread of its own.
class SerialQueue {
  public:
    SerialQueue();
    ~SerialQueue();  // finishes what is queued
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> work);
    // Enqueues `work` and waits until it has run, so everything enqueued before it has run too.
    void sync(std::function<void()> work = [] {});

  private:
    void drain();

    foundation::Mutex mutex_;
    foundation::ConditionVariable wake_;
    std::deque<std::function<void()>> work_ GUARDED_BY(mutex_);
    bool stopping_ GUARDED_BY(mutex_) = false;
    std::thread thread_;
};

}  // namespace platform
