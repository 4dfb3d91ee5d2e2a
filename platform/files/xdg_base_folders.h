#pragma once

#include <filesystem>

namespace platform {

// The user's XDG base directories: the variable's value when it names an absolute path (a
// relative one is invalid and ignored), else the default under the home folder.
namespace XdgBaseFolders {

std::filesystem::path config();  // $XDG_CONFIG_HOME, ~/.config
std::filesystem::path data();    // $XDG_DATA_HOME, ~/.local/share
std::filesystem::path state();   // $XDG_STATE_HOME, ~/.local/state
std::filesystem::path cache();   // $XDG_CACHE_HOME, ~/.cache

}  // namespace XdgBaseFolders

}  // namespace platform
