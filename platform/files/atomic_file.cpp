#include "platform/files/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "foundation/files.h"
#include "foundation/uuid.h"
#include "platform/files/descriptor_writes.h"

namespace platform {

bool writeFileAtomically(const std::filesystem::path& path, const std::string& contents) {
    auto temporary = path;
    temporary += std::string(".").append(foundation::makeUUID()).append(".tmp");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    bool ok = writeAll(fd, contents) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temporary.c_str(), path.c_str()) == 0) {
        return true;
    }
    (void)foundation::removeQuietly(temporary);  // the write's failure is the one returned
    return false;
}

}  // namespace platform
