#include "platform/files/append_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/descriptor_writes.h"

namespace platform {

bool appendToFile(const std::filesystem::path& file, const std::string& bytes) {
    // Non-blocking, so a FIFO without a reader in the log's place fails at once instead of holding
    // the writer (and everyone waiting for the log) for ever; only a regular file is written.
    const int fd = ::open(file.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) {
        return false;
    }
    struct stat status {};
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    const bool written = regular && platform::writeAll(fd, bytes);
    ::close(fd);
    return written;
}

}  // namespace platform
