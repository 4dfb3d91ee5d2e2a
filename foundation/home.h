#pragma once

#include <filesystem>

namespace foundation {

// The user's home folder: $HOME, else the password database's entry.
std::filesystem::path homeDirectory();

}  // namespace foundation
