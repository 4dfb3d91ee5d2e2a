#pragma once

#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/mainqueue/virtual_main_queue.h"

// Waiting, in tests, for real processes: bounded, and without moving the virtual clock.
namespace platform::testing {

// Runs the queue's due work while real time passes, until `condition` holds or `limit` is over.
inline bool runUntil(VirtualMainQueue& queue, const std::function<bool()>& condition,
                     std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        queue.runUntilIdle();
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A process that exists and has not exited (a zombie waiting to be reaped counts as gone).
inline bool isAlive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    const auto state = line.find(") ");
    return state != std::string::npos && line.compare(state + 2, 1, "Z") != 0;
}

// Whether `signal` is in one of the process's signal sets in /proc ("SigIgn" for those it
// ignores, "SigCgt" for those it has a handler of its own for).
inline bool inSignalSet(pid_t pid, const std::string& set, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::string prefix = set + ":";
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(prefix)) {
            return (std::stoull(line.substr(prefix.size()), nullptr, 16) >> (signal - 1)) & 1;
        }
    }
    return false;
}

// Waits in real time until the process has gone.
inline bool waitUntilGone(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    VirtualMainQueue idle;
    return runUntil(
        idle, [pid] { return !isAlive(pid); }, limit);
}

}  // namespace platform::testing
