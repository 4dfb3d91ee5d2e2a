#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "platform/testing/read_only_mount.h"

namespace quillery::helper::testing {

// Exit status of a child that could not be isolated.
constexpr int kNotIsolated = 199;

inline int exitStatusOf(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs `body` in a child process with a mount namespace of its own (mounts it makes are seen by
// nobody else and vanish with it) and its own process table (/proc lists only the processes it
// starts), so process checks and faults made for a test touch nothing outside it. Returns the
// body's status, 128 + signal when it was killed, kNotIsolated when namespaces are not allowed.
inline int runIsolated(const std::function<int()>& body) {
    const pid_t outer = ::fork();
    if (outer != 0) {
        return outer < 0 ? kNotIsolated : exitStatusOf(outer);
    }
    if (::unshare(CLONE_NEWNS | CLONE_NEWPID) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        ::_exit(kNotIsolated);
    }
    const pid_t init = ::fork();  // process 1 of the new table
    if (init != 0) {
        ::_exit(init < 0 ? kNotIsolated : exitStatusOf(init));
    }
    if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
        ::_exit(kNotIsolated);
    }
    // The body runs below process 1, so it can be killed like any process.
    const pid_t worker = ::fork();
    if (worker == 0) {
        ::_exit(body());
    }
    ::_exit(worker < 0 ? kNotIsolated : exitStatusOf(worker));
}

// Runs `body` in a child that SIGALRM ends after `seconds`, so a body that waits for ever shows
// as a failure (128 + SIGALRM) instead of a hung test. Returns the body's status.
inline int runWithin(unsigned seconds, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(seconds);
        ::_exit(body());
    }
    return child < 0 ? -1 : exitStatusOf(child);
}

// A bind mount of a folder onto itself, read-only, inside an isolated child.
using platform::testing::makeReadOnly;

}  // namespace quillery::helper::testing
