/*
 * Starts a child with two pipes for its output, collects what it writes, and turns its wait status
 * into one number. runProcess spawns the child, drains the pipes until both end, then waits for
 * the exit under the same deadline, because a child may close its output and run on. When either
 * step runs out of time the child's group is killed. Reaping comes last on both paths, so the
 * process id stays the child's until then.
 */
#include "platform/process/run_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/process/current_process.h"
#include "platform/process/pipe.h"
#include "platform/process/spawn.h"

namespace platform {
namespace {

// An exit with 3 gives 3; a death by SIGKILL (9) gives 128 + 9 = 137.
int decodeWaitStatus(int waitStatus) {
    if (WIFEXITED(waitStatus)) {
        return WEXITSTATUS(waitStatus);
    }
    if (WIFSIGNALED(waitStatus)) {
        return 128 + WTERMSIG(waitStatus);
    }
    return -1;
}

// Cuts `sink` to its last `tail` bytes. After a read it cuts only once the sink holds twice the
// tail, so keeping the tail costs about one copy per byte read; the final cut is exact.
void keepTail(std::string& sink, std::optional<std::size_t> tail, bool final) {
    // With a tail of 16384 bytes nothing is cut until the sink passes 32768; it then shrinks to
    // 16384 and may grow again.
    if (tail && sink.size() > (final ? *tail : 2 * *tail)) {
        sink.erase(0, sink.size() - *tail);
    }
}

// Reads both pipes to their end, or until the deadline passes. Returns false on a time-out.
bool drain(Pipe& out, Pipe& err, ProcessResult& result,
           std::optional<std::chrono::steady_clock::time_point> deadline,
           std::optional<std::size_t> tail) {
    struct Stream {
        Pipe* pipe;
        std::string* sink;
    } streams[2] = {{&out, &result.standardOutput}, {&err, &result.standardError}};
    char buffer[65536];
    for (;;) {
        pollfd fds[2];
        nfds_t count = 0;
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
            // The cast drops fractions, so less than a millisecond left already counts as a
            // time-out. Poll must not get a negative value here: it would wait without limit.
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
            if (fds[i].revents == 0) {
                continue;
            }
            // A hang-up without data also sets revents, so the read is tried then too. It returns
            // 0 at the end of the pipe; closing the end leaves it out of the next round's poll.
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                open[i]->sink->append(buffer, static_cast<size_t>(n));
                keepTail(*open[i]->sink, tail, false);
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
        // WNOWAIT leaves an ended child unreaped for the waitpid in runProcess. While the child
        // still runs, WNOHANG makes the call succeed with si_pid at 0, which is why both are
        // checked.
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

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options) {
    ProcessResult result;
    Pipe out, err;
    if (!out.valid() || !err.valid()) {
        return result;
    }
    SpawnRequest request{program,
                         arguments,
                         options.environment ? *options.environment : currentEnvironment(),
                         options.workingDirectory.value_or(""),
                         options.captureOutput ? out.writeEnd() : -1,
                         options.captureOutput ? err.writeEnd() : -1};
    int error = 0;
    const pid_t pid = spawn(request, error);
    // As long as this process held a write end, the pipes would not reach their end and drain
    // would go on waiting after the child is gone. Without capture these are the last copies, so
    // drain finishes at once.
    out.closeWrite();
    err.closeWrite();
    if (pid < 0) {
        return result;
    }

    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (options.timeoutSeconds) {
        deadline = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(*options.timeoutSeconds));
    }
    if (!drain(out, err, result, deadline, options.outputTailBytes) || !waitUntil(pid, deadline)) {
        // The negative id below addresses the process group, which spawn made the child lead, so
        // processes it started in that group die with it.
        result.timedOut = true;
        ::kill(-pid, SIGKILL);
    }
    keepTail(result.standardOutput, options.outputTailBytes, true);
    keepTail(result.standardError, options.outputTailBytes, true);
    int waitStatus = 0;
    while (::waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    result.status = decodeWaitStatus(waitStatus);
    return result;
}

}  // namespace platform
