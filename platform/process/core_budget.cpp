/*
 * Keeps one process-wide thread count in an atomic; while it is zero, the budget is worked out
 * afresh from the affinity mask at each call.
 */
#include "platform/process/core_budget.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace platform {
namespace {

std::atomic<unsigned> budget{0};

}  // namespace

unsigned coresAllowed() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    }
    // hardware_concurrency() may return 0 when the count is unknown.
    return std::max(1U, std::thread::hardware_concurrency());
}

unsigned coreBudget() {
    const unsigned set = budget.load();
    return set > 0 ? set : coresAllowed();
}

void setCoreBudget(unsigned threads) {
    budget.store(threads);
}

}  // namespace platform
