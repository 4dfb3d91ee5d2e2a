/*
 * Loops over write(2) until the whole string is out; empty input succeeds without a call.
 */
#include "platform/files/descriptor_writes.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

bool writeAll(int fd, const std::string& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        // If 4 of 10 bytes were taken, the next call starts at offset 4 with 6 left.
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero counts as failure, so the loop cannot spin without progress.
        if (n <= 0) {
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

bool writeToStandardOutput(const std::string& bytes) {
    return writeAll(STDOUT_FILENO, bytes);
}

bool writeToStandardError(const std::string& bytes) {
    return writeAll(STDERR_FILENO, bytes);
}

}  // namespace platform
