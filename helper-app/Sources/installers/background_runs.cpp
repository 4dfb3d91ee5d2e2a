#include "helper-app/Sources/installers/background_runs.h"

#include <sys/resource.h>
#include <unistd.h>

#include "helper-app/Sources/installers/installer_support.h"

namespace quillery::helper::installers {

namespace {
constexpr int kUtilityNice = 10;
}

void BackgroundRuns::start(std::function<void()> work, OnFailure onFailure) {
    if (!queue_) {
        queue_ = std::make_unique<platform::SerialQueue>();
        // On Linux a thread's nice value is its own, set through its thread id.
        queue_->async(
            [] { ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kUtilityNice); });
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
