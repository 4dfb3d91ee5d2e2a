#pragma once

#include <filesystem>
#include <string>

namespace platform {

// Appends `bytes` to `file` (made with mode 0644 when missing) and closes it again, so the file
// may be moved or deleted between two appends; false when it cannot be opened or written, or is
// not a regular file (a FIFO, a device, a folder: never written to, never waited for).
bool appendToFile(const std::filesystem::path& file, const std::string& bytes);

}  // namespace platform
