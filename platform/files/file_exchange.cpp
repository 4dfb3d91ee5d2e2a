#include "platform/files/file_exchange.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

namespace {

// Swaps the two paths in one step. False when this system or file system cannot, or one of them
// is missing; throws on any other failure.
bool exchanged(const fs::path& a, const fs::path& b) {
#ifdef RENAME_EXCHANGE
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) {
        return true;
    }
    if (errno != ENOENT && errno != EINVAL && errno != ENOSYS) {
        throw fs::filesystem_error("cannot move into place", a, b,
                                   std::error_code(errno, std::generic_category()));
    }
#else
    (void)a;
    (void)b;
#endif
    return false;
}

}  // namespace

std::error_code replaceFolder(const fs::path& staged, const fs::path& target) {
    std::error_code oldLeft;
    if (exchanged(staged, target)) {
        fs::remove_all(staged, oldLeft);
        return oldLeft;
    }
    fs::remove_all(target);
    fs::rename(staged, target);
    return oldLeft;
}

}  // namespace platform
