#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/mainqueue/serial_queue.h"

namespace quillery::helper::installers {

// Runs an installer's work in the background at utility priority (a lower scheduling priority
// for its thread), so installing never competes with the helper's main thread. The queue is made
// on the first start.
class BackgroundRuns {
  public:
    using OnFailure = std::function<void(const std::string& description)>;

    // Queues `work`; whatever it throws reaches `onFailure` as a description, never the caller.
    void start(std::function<void()> work, OnFailure onFailure);
    // Waits until everything started so far has run.
    void waitUntilDone();

  private:
    std::unique_ptr<platform::SerialQueue> queue_;
};

}  // namespace quillery::helper::installers
