#include "helper-app/Sources/installers/utility_queue.h"

#include <sys/resource.h>
#include <unistd.h>

namespace quillery::helper::installers {

namespace {
constexpr int kUtilityNice = 10;
}

UtilityQueue::UtilityQueue(std::string label) : queue_(std::move(label)) {
    // On Linux a thread's nice value is its own, set through its thread id.
    queue_.async([] { ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kUtilityNice); });
}

}  // namespace quillery::helper::installers
