#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/mainqueue/main_queue.h"

namespace platform {

struct Termination {
    int status = 0;  // the exit status, or the signal's number when killed by one
    bool bySignal = false;
};

// A child process started by path with an argument vector (never through a shell), whose
// standard output and error are read as they arrive. The child and whatever it starts are one
// process group: a signal goes to the whole group, what is left of the group when the child
// exits is killed, and the child is killed when the thread that started it ends (start children
// on the main thread) or when its last handle goes. One thread, owned by the handle, watches the
// child and its pipes.
class ChildProcess {
  public:
    struct Options {
        std::filesystem::path program;
        std::vector<std::string> arguments;
        std::filesystem::path workingDirectory;
        std::vector<std::string> environment;  // "NAME=value", the child's whole environment
    };
    // Called on the child's watching thread with each chunk as it arrives.
    using OutputHandler = std::function<void(const char* bytes, size_t length)>;
    // Posted on the main queue once the child has exited and its output has been read.
    using ExitHandler = std::function<void(Termination)>;

    // Throws std::runtime_error (with the system's reason) when the program cannot be started.
    static std::shared_ptr<ChildProcess> start(MainQueue& mainQueue, const Options& options,
                                               OutputHandler standardOutput,
                                               OutputHandler standardError, ExitHandler onExit);

    virtual ~ChildProcess() = default;
    virtual pid_t pid() const = 0;
    virtual bool isRunning() const = 0;
    // Signals the child's process group, while the child has not exited.
    virtual void sendSignal(int signal) = 0;
    // From now on the exit is not reported: whoever owned the exit handler (or the main queue)
    // may be gone by then. Main thread only.
    virtual void stopReporting() = 0;
};

}  // namespace platform
