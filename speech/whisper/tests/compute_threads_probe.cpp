// Prints what this process's computing is sized by: the cores it may run on, the threads it is
// given (THREADS, else those cores, as a run without --threads), and how many threads run the
// network's products (the caller and the workers it started).
//   compute_threads_probe [THREADS]
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "foundation/worker_pool.h"
#include "platform/process/cores_allowed.h"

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
    const unsigned threads =
        argc > 1 ? static_cast<unsigned>(std::stoul(argv[1])) : platform::coresAllowed();
    // Counted apart from the threads the libraries start when loaded (OpenBLAS's), and from
    // the one a sanitizer's runtime starts at the process's first new thread: one started and
    // ended first.
    std::thread([] {}).join();
    const std::size_t before = threadCount();
    // The Whisper engine's pool, sized by the threads its recognition is given.
    foundation::WorkerPool pool(threads);
    pool.run(64, [](std::size_t) {});
    std::printf("%u %u %zu\n", platform::coresAllowed(), threads, 1 + threadCount() - before);
    return 0;
}
