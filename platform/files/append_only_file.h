#pragma once

#include <filesystem>
#include <string>

namespace platform {

// Appends `bytes` to `file` (made with mode 0644 when missing) and closes it again, so the file
// may be moved or deleted between two appends; false when it cannot be opened or written.
bool appendToFile(const std::filesystem::path& file, const std::string& bytes);

}  // namespace platform
