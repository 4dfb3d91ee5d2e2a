#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// What a new child is given. Everything is turned into the exec's own arrays before the fork.
struct SpawnRequest {
    std::filesystem::path program;
    std::vector<std::string> arguments;      // after the program's own name
    std::vector<std::string> environment;    // "NAME=value", the child's whole environment
    std::filesystem::path workingDirectory;  // empty: the parent's
    // Descriptors that become the child's standard output and error; -1 for the null device.
    // Standard input is always the null device.
    int standardOutput = -1;
    int standardError = -1;
};

// The one place where this program forks and execs. The child leads a process group of its own
// (so a signal can reach everything it starts) and is killed when the thread that spawned it
// ends, even when this process is killed outright; so spawn from a thread that outlives the
// child (the main thread, or one that waits for the child).
// Returns the child's process id, or -1 with `error` set to the reason (errno) when the program
// could not be started; a failed exec is reported here, not as an exit status.
pid_t spawn(const SpawnRequest& request, int& error);

// Whether `path` is a regular file this process may execute.
bool isExecutableFile(const std::filesystem::path& path);

}  // namespace platform
