/*
 * Takes an exclusive flock() on a file without waiting and keeps it while the object holds the
 * descriptor. The constructor records a failure in its members instead of throwing.
 */
#include "platform/process/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

InstanceLock::InstanceLock(const std::filesystem::path& file)
    : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644)) {
    if (fd_ < 0) {
        failure_ = std::strerror(errno);
        return;
    }
    int result;
    while ((result = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
        // EWOULDBLOCK means the lock is held through another open of the file; other errors leave
        // their text in failure_.
        heldElsewhere_ = errno == EWOULDBLOCK;
        if (!heldElsewhere_) {
            failure_ = std::strerror(errno);
        }
        ::close(fd_);
        fd_ = -1;
    }
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

}  // namespace platform
