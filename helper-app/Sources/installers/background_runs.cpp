/*
 * Runs work in order on a serial queue; a failure is caught and reported on that queue too.
 */
#include "helper-app/Sources/installers/background_runs.h"

#include "helper-app/Sources/installers/failure_of.h"
#include "platform/process/thread_priority.h"

namespace quillery::helper::installers {

void BackgroundRuns::start(std::function<void()> work, OnFailure onFailure) {
    if (!queue_) {
        queue_ = std::make_unique<platform::SerialQueue>();
        // Queued ahead of the first work, so the priority drops on the queue's thread and not on
        // the caller's.
        queue_->async(platform::lowerThisThreadToUtilityPriority);
    }
    queue_->async([work = std::move(work), onFailure = std::move(onFailure)] {
        if (auto failure = failureOf(work)) {
            onFailure(*failure);
        }
    });
}

void BackgroundRuns::waitUntilDone() {
    if (queue_) {
        queue_->sync();
    }
}

}  // namespace quillery::helper::installers
