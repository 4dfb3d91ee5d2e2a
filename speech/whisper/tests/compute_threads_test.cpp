#include <gtest/gtest.h>
#include <sched.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/process/run_process.h"

namespace {

struct Probe {
    unsigned coresAllowed = 0;
    unsigned given = 0;    // the threads the pool is given
    unsigned threads = 0;  // those that ran its work
};

// Runs the probe with its affinity narrowed to the first `cores` cores this process may use
// (a child inherits the mask of the thread that starts it).
Probe probeOn(int cores, const std::vector<std::string>& arguments = {}) {
    cpu_set_t original;
    CPU_ZERO(&original);
    EXPECT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
        if (CPU_ISSET(cpu, &original)) {
            CPU_SET(cpu, &narrowed);
            ++taken;
        }
    }
    EXPECT_EQ(sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
    platform::ProcessOptions options;
    options.timeoutSeconds = 30;
    const auto result = platform::runProcess(COMPUTE_THREADS_PROBE, arguments, options);
    EXPECT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
    EXPECT_EQ(result.status, 0) << result.standardError;
    Probe probe;
    std::istringstream(result.standardOutput) >> probe.coresAllowed >> probe.given >> probe.threads;
    return probe;
}

unsigned coresOfThisProcess() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 1;
}

// The pools are sized by the cores the process may run on, not by the machine's: a run under
// taskset (or a cgroup cpuset) starts no threads it cannot run; a thread count asked for wins.
TEST(ComputeThreads, FollowTheAffinityMaskUnlessAskedFor) {
    struct Case {
        int cores;
        std::vector<std::string> arguments;
        unsigned given;
    };
    std::vector<Case> cases = {{1, {}, 1}, {1, {"3"}, 3}};
    if (coresOfThisProcess() >= 2) {
        cases.push_back({2, {}, 2});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE("cores " + std::to_string(c.cores) + ", given " + std::to_string(c.given));
        const auto probe = probeOn(c.cores, c.arguments);
        EXPECT_EQ(probe.coresAllowed, static_cast<unsigned>(c.cores));
        EXPECT_EQ(probe.given, c.given);
        EXPECT_EQ(probe.threads, c.given);  // the caller and given - 1 workers
    }
}

}  // namespace
