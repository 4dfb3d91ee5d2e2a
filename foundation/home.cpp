/*
 * Looks for the home folder in the environment, then in the password database, and falls back to
 * the root folder.
 */
#include "foundation/home.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace foundation {

std::filesystem::path homeDirectory() {
    // An empty HOME counts as unset.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir) {
        return entry->pw_dir;
    }
    return "/";
}

}  // namespace foundation
