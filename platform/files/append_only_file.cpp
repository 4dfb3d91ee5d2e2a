#include "platform/files/append_only_file.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/files/descriptor_writes.h"

namespace platform {

bool appendToFile(const std::filesystem::path& file, const std::string& bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const bool written = platform::writeAll(fd, bytes);
    ::close(fd);
    return written;
}

}  // namespace platform
