#pragma once

#include <filesystem>
#include <system_error>

namespace platform {

// The user's home folder: $HOME, else the password database's entry, else "/".
std::filesystem::path homeDirectory();

// The user's temporary folder: $TMPDIR when set and not empty, else /tmp.
std::filesystem::path temporaryDirectory();

// Creates one folder that only this user may enter; its parent must exist. The reason when it
// cannot be created (an existing folder is a failure too: the name was meant to be fresh).
std::error_code createPrivateFolder(const std::filesystem::path& folder);

}  // namespace platform
