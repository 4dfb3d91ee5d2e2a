// Prints what this process's computing is sized by: the cores it may run on, its core budget,
// and how many threads run the network's products (the caller and the workers it started).
//   compute_threads_probe [BUDGET]
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "foundation/worker_pool.h"
#include "platform/process/core_budget.h"

namespace {

std::size_t threadCount() {
    std::size_t threads = 0;
    for ([[maybe_unused]] const auto& task :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++threads;
    }
    return threads;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        platform::setCoreBudget(static_cast<unsigned>(std::stoul(argv[1])));
    }
    // Counted apart from the threads the libraries start when loaded (OpenBLAS's), and from
    // the one a sanitizer's runtime starts at the process's first new thread: one started and
    // ended first.
    std::thread([] {}).join();
    const std::size_t before = threadCount();
    // The Whisper engine's pool, sized by the budget when no thread count is asked for.
    foundation::WorkerPool pool(platform::coreBudget());
    pool.run(64, [](std::size_t) {});
    std::printf("%u %u %zu\n", platform::coresAllowed(), platform::coreBudget(),
                1 + threadCount() - before);
    return 0;
}
