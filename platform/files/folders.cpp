/*
 * Finds the user's base folders from the environment, with fixed fallbacks, and makes private
 * ones.
 */
#include "platform/files/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process/current_process.h"

namespace platform {

std::filesystem::path homeDirectory() {
    if (auto home = environmentVariable("HOME")) {
        return *home;
    }
    // Looks up the real user id; the entry may be absent or lack a folder.
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir) {
        return entry->pw_dir;
    }
    return "/";
}

std::filesystem::path temporaryDirectory() {
    return environmentVariable("TMPDIR").value_or("/tmp");
}

std::error_code createPrivateFolder(const std::filesystem::path& folder) {
    // The mode is set at creation, leaving no moment when others could enter.
    if (::mkdir(folder.c_str(), 0700) != 0) {
        return {errno, std::generic_category()};
    }
    return {};
}

}  // namespace platform
