#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace platform::testing {

// Bind-mounts `folder` onto itself read-only; for a process in a mount namespace of its own,
// where nobody else sees the mount.
inline bool makeReadOnly(const std::filesystem::path& folder) {
    return ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) ==
               0;
}

// Exit status of a child that could not set up its read-only mount (no namespaces here).
constexpr int kNoReadOnlyMount = 100;

// Runs `body` in a child with a mount namespace of its own in which `folder` is bind-mounted onto
// itself read-only, so a write under it fails for real and nobody else sees the mount. Returns
// the body's result (keep it under 100: its exit status), kNoReadOnlyMount when the mount could
// not be made, 101 when the child did not exit.
inline int inReadOnlyMount(const std::filesystem::path& folder, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            !makeReadOnly(folder)) {
            ::_exit(kNoReadOnlyMount);
        }
        ::_exit(body());
    }
    int status = 0;
    while (child > 0 && ::waitpid(child, &status, 0) < 0) {
    }
    return child > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

}  // namespace platform::testing
