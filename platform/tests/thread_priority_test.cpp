/*
 * Lowers the priority of a separate thread and checks that its nice value rises while the test's
 * own thread keeps its value.
 */
#include "platform/process/thread_priority.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

namespace {

// Linux keeps nice values per thread, so a thread id is accepted here as the process to query.
int niceOfThisThread() {
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
}

TEST(ThreadPriority, LowersTheCallingThreadAndNoOther) {
    const int before = niceOfThisThread();
    int lowered = before;
    std::thread([&] {
        platform::lowerThisThreadToUtilityPriority();
        lowered = niceOfThisThread();
    }).join();
    EXPECT_GT(lowered, 0) << "a nice value above the default is a lower priority";
    EXPECT_GE(lowered, before);
    EXPECT_EQ(niceOfThisThread(), before) << "the calling thread only";
}

}  // namespace
