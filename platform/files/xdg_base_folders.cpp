/*
 * Resolves the four XDG base folders through one shared rule; the paths are only computed, not
 * created.
 */
#include "platform/files/xdg_base_folders.h"

#include "platform/files/folders.h"
#include "platform/process/current_process.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

fs::path baseFolder(const char* variable, const char* homeRelativeDefault) {
    // XDG_CONFIG_HOME=/srv/conf gives /srv/conf, while "conf" is relative and gives .config under
    // the home folder, as an unset variable does.
    if (const auto value = environmentVariable(variable); value && fs::path(*value).is_absolute()) {
        return *value;
    }
    return platform::homeDirectory() / homeRelativeDefault;
}

}  // namespace

fs::path XdgBaseFolders::config() {
    return baseFolder("XDG_CONFIG_HOME", ".config");
}

fs::path XdgBaseFolders::data() {
    return baseFolder("XDG_DATA_HOME", ".local/share");
}

fs::path XdgBaseFolders::state() {
    return baseFolder("XDG_STATE_HOME", ".local/state");
}

fs::path XdgBaseFolders::cache() {
    return baseFolder("XDG_CACHE_HOME", ".cache");
}

}  // namespace platform
