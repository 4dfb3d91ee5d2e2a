#pragma once

#include <functional>
#include <string>

#include "platform/mainqueue/serial_queue.h"

namespace quillery::helper::installers {

// A background queue of utility priority: its thread runs at a lower scheduling priority, so
// installing never competes with the helper's main thread.
class UtilityQueue {
  public:
    explicit UtilityQueue(std::string label);
    void async(std::function<void()> work) { queue_.async(std::move(work)); }
    // Waits until everything queued so far has run.
    void sync() { queue_.sync(); }

  private:
    platform::SerialQueue queue_;
};

}  // namespace quillery::helper::installers
