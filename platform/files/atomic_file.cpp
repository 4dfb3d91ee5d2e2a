/*
 * Replaces a file's contents by way of a uniquely named temporary file beside it, since a rename
 * is atomic only within one file system. The outer function makes the folder first and turns the
 * inner one's errno into an error code.
 */
#include "platform/files/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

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
    // Flushed before the rename, so the new name does not point at data that a crash could still
    // lose.
    bool ok = writeAll(fd, contents) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temporary.c_str(), path.c_str()) == 0) {
        return true;
    }
    // Removing the temporary file may change errno, which the caller reads.
    const int reason = errno;
    (void)foundation::removeQuietly(temporary);  // the write's failure is the one returned
    errno = reason;
    return false;
}

std::error_code writeFileAtomicallyInItsFolder(const std::filesystem::path& path,
                                               const std::string& contents) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
        return error;  // the write would only find the folder missing
    }
    if (!writeFileAtomically(path, contents)) {
        return {errno, std::generic_category()};
    }
    return {};
}

}  // namespace platform
