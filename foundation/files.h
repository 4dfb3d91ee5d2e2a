#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace foundation {

// The whole file as bytes; throws std::runtime_error naming the path when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// Removes a file that may not be there. Returns why one that is there could not be removed
// (nothing when it is gone); a caller cleaning up after a failure it reports already may drop it.
std::error_code removeQuietly(const std::filesystem::path& path);

}  // namespace foundation
