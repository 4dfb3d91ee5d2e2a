#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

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

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> work_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace platform
