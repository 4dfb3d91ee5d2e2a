/*
 * Runs a child process, collects its two output streams and turns its end into a status, with an
 * optional time limit. The order matters: make the pipes, spawn, close the parent's write ends,
 * drain both pipes, wait until the child can be reaped, then reap it. One deadline covers both the
 * draining and the waiting, and passing it kills the child's process group. Reaping happens in one
 * place, after any kill, so the pid cannot be reused before then.
 */
#include "foundation/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

extern char** environ;

namespace foundation {
namespace {

// Owns both ends of a pipe. An end is -1 once closed, so closing it again does nothing and the
// destructor can run after early closes.
class Pipe {
  public:
    Pipe() {
        // Close-on-exec keeps these descriptors out of the new program; the copies that dup2 makes
        // for its streams do not inherit the flag.
        if (::pipe2(fds_, O_CLOEXEC) != 0) {
            fds_[0] = fds_[1] = -1;
        }
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    bool valid() const { return fds_[0] >= 0; }
    int readEnd() const { return fds_[0]; }
    int writeEnd() const { return fds_[1]; }
    void closeRead() { closeFd(fds_[0]); }
    void closeWrite() { closeFd(fds_[1]); }

  private:
    static void closeFd(int& fd) {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = -1;
    }
    int fds_[2];
};

// An exit code is returned as it is. Death by a signal gives 128 plus the signal number, so
// SIGKILL (9) gives 137.
int decodeWaitStatus(int waitStatus) {
    if (WIFEXITED(waitStatus)) {
        return WEXITSTATUS(waitStatus);
    }
    if (WIFSIGNALED(waitStatus)) {
        return 128 + WTERMSIG(waitStatus);
    }
    return -1;
}

// Reads both pipes to their end, or until the deadline passes. Returns false on a time-out.
bool drain(Pipe& out, Pipe& err, ProcessResult& result,
           std::optional<std::chrono::steady_clock::time_point> deadline) {
    struct Stream {
        Pipe* pipe;
        std::string* sink;
    } streams[2] = {{&out, &result.standardOutput}, {&err, &result.standardError}};
    char buffer[65536];
    // Both pipes are polled together, because reading one to its end first could hang while the
    // child is blocked writing to the other, full one.
    for (;;) {
        pollfd fds[2];
        nfds_t count = 0;
        // Matches fds entry by entry: once the output pipe is closed, index 0 is the error stream.
        Stream* open[2];
        for (auto& stream : streams) {
            if (stream.pipe->readEnd() >= 0) {
                fds[count] = {stream.pipe->readEnd(), POLLIN, 0};
                open[count++] = &stream;
            }
        }
        if (count == 0) {
            return true;
        }
        int timeoutMs = -1;
        if (deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *deadline - std::chrono::steady_clock::now());
            // Less than a whole millisecond truncates to 0 and counts as passed.
            if (left.count() <= 0) {
                return false;
            }
            timeoutMs = static_cast<int>(left.count());
        }
        int ready = ::poll(fds, count, timeoutMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return true;
        }
        for (nfds_t i = 0; i < count; ++i) {
            // A hang-up sets revents too; once the data is used up, the read returns 0 and this
            // end is closed.
            if (fds[i].revents == 0) {
                continue;
            }
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                open[i]->sink->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                open[i]->pipe->closeRead();
            }
        }
    }
}

// Waits for the child to become reapable (without reaping it) until the deadline.
bool waitUntil(pid_t pid, std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!deadline) {
        return true;
    }
    for (;;) {
        siginfo_t info{};
        // WNOWAIT leaves the child unreaped, so its pid still belongs to it if the caller has to
        // kill the group. With WNOHANG, a child that is still running leaves si_pid at 0.
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            info.si_pid == pid) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= *deadline) {
            return false;
        }
        ::usleep(2000);
    }
}

}  // namespace

// The pointers lead into the strings' own storage, so the vector passed in must outlive the result
// and stay unchanged. The final null marks the end of the array for the spawn call.
std::vector<char*> nullTerminatedPointers(const std::vector<std::string>& strings) {
    std::vector<char*> result;
    result.reserve(strings.size() + 1);
    for (const auto& s : strings) {
        result.push_back(const_cast<char*>(s.c_str()));
    }
    result.push_back(nullptr);
    return result;
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options) {
    ProcessResult result;
    Pipe out, err;
    if (!out.valid() || !err.valid()) {
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (options.captureOutput) {
        posix_spawn_file_actions_adddup2(&actions, out.writeEnd(), 1);
        posix_spawn_file_actions_adddup2(&actions, err.writeEnd(), 2);
    } else {
        // The child gets no write end here, so draining finds the end of both pipes once the
        // parent has closed its own.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    if (options.workingDirectory) {
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory->c_str());
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (options.timeoutSeconds) {
        // A group of its own, so that a time-out also ends whatever the child started.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }

    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto argvPointers = nullTerminatedPointers(argv);
    std::vector<char*> envPointers;
    if (options.environment) {
        envPointers = nullTerminatedPointers(*options.environment);
    }
    pid_t pid = -1;
    int spawnError =
        ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argvPointers.data(),
                      options.environment ? envPointers.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // While the parent held a write end, its pipe would never report an end and the drain would
    // not finish.
    out.closeWrite();
    err.closeWrite();
    if (spawnError != 0) {
        return result;
    }

    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (options.timeoutSeconds) {
        deadline = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(*options.timeoutSeconds));
    }
    // The second wait is needed because a child can close its output and go on running. Without a
    // deadline it returns at once, and the waitpid below does the blocking.
    if (!drain(out, err, result, deadline) || !waitUntil(pid, deadline)) {
        result.timedOut = true;
        ::kill(-pid, SIGKILL);
    }
    int waitStatus = 0;
    while (::waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    result.status = decodeWaitStatus(waitStatus);
    return result;
}

}  // namespace foundation
