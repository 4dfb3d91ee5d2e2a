/*
 * Reads a whole regular file under a size limit. The checks run on the open descriptor, not on the
 * path, so the file examined is the one read even if the path is replaced meanwhile. Each failure
 * is returned as a fresh result, so partial contents never reach the caller.
 */
#include "platform/files/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {

BoundedRead failure(BoundedRead::Outcome outcome, std::string reason) {
    BoundedRead result;
    result.outcome = outcome;
    result.reason = std::move(reason);
    return result;
}

BoundedRead systemFailure(int error) {
    // ENOTDIR means a parent in the path is not a folder, so nothing can exist there either.
    return failure(error == ENOENT || error == ENOTDIR ? BoundedRead::Outcome::missing
                                                       : BoundedRead::Outcome::unreadable,
                   std::strerror(error));
}

BoundedRead tooLarge(std::size_t maxBytes) {
    return failure(BoundedRead::Outcome::tooLarge,
                   "is larger than " + std::to_string(maxBytes) + " bytes");
}

// Closes the descriptor on every return path; copying is deleted so it is closed once.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

BoundedRead readRegularFile(const std::filesystem::path& path, std::size_t maxBytes) {
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        return systemFailure(errno);
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        return systemFailure(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return failure(BoundedRead::Outcome::notRegular, "is not a regular file");
    }
    if (static_cast<std::size_t>(status.st_size) > maxBytes) {
        return tooLarge(maxBytes);
    }
    // Read one byte past the limit at most: a file that grew since fstat is refused, not cut.
    BoundedRead result;
    result.outcome = BoundedRead::Outcome::read;
    std::size_t filled = 0;
    char chunk[16384];
    for (;;) {
        // With a limit of 10, a 10-byte file gives 10 bytes, then asks for 1 more and gets 0, the
        // end. If it has grown, the 11th byte arrives and the file is refused.
        const std::size_t wanted = std::min(sizeof chunk, maxBytes + 1 - filled);
        const ssize_t got = ::read(file.get(), chunk, wanted);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return systemFailure(errno);
        }
        if (got == 0) {
            break;
        }
        result.contents.append(chunk, static_cast<std::size_t>(got));
        filled += static_cast<std::size_t>(got);
        if (filled > maxBytes) {
            return tooLarge(maxBytes);
        }
    }
    return result;
}

}  // namespace platform
