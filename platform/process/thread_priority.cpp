#include "platform/process/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

namespace platform {

namespace {
constexpr int kUtilityNice = 10;
}

void lowerThisThreadToUtilityPriority() {
    // On Linux a thread's nice value is its own, set through its thread id.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kUtilityNice);
}

}  // namespace platform
