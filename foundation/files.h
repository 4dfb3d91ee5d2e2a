#pragma once

#include <filesystem>
#include <string>

namespace foundation {

// The whole file as bytes; throws std::runtime_error naming the path when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// Removes a file, ignoring every error (it may not exist).
void removeQuietly(const std::filesystem::path& path);

}  // namespace foundation
