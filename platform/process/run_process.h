#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ProcessOptions {
    // Capture standard output and standard error; when false both go to the null device.
    bool captureOutput = true;
    std::optional<std::string> workingDirectory;
    // The child's whole environment as "NAME=value" entries; this process's when absent.
    std::optional<std::vector<std::string>> environment;
    // Kill the child (and its process group) when it runs longer than this.
    std::optional<double> timeoutSeconds;
    // Keep only the last this many bytes of each captured stream (the child's last words, where a
    // failure is told), however much it writes; without it each stream is kept whole.
    std::optional<std::size_t> outputTailBytes;
};

struct ProcessResult {
    // Exit status of a child that exited, 128 + signal for one that was killed, -1 when the
    // program could not be started.
    int status = -1;
    bool timedOut = false;
    std::string standardOutput;
    std::string standardError;
};

// Runs a program by path with an argument vector (never through a shell) and waits for it.
// Both pipes are read while the child runs, so a chatty child never blocks on a full pipe. The
// child ends with this process (see `spawn`).
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options = {});

}  // namespace platform
