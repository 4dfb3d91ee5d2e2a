#pragma once

#include <algorithm>
#include <cstddef>
#include <future>
#include <vector>

namespace platform::speech {

// Runs task(0) to task(count - 1), each on a thread of its own, `atOnce` at a time: a batch ends
// before the next begins. A task's exception reaches the caller once its batch has ended.
template <typename Task>
void runInBatches(size_t count, size_t atOnce, const Task& task) {
    atOnce = std::max<size_t>(1, atOnce);
    for (size_t first = 0; first < count; first += atOnce) {
        std::vector<std::future<void>> running;
        for (size_t i = first; i < std::min(count, first + atOnce); ++i) {
            running.push_back(std::async(std::launch::async, [&task, i] { task(i); }));
        }
        for (auto& run : running) {
            run.get();
        }
    }
}

}  // namespace platform::speech
