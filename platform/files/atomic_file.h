#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace platform {

// Writes to a sibling temporary file, flushes it and renames it over the target, so readers see
// either the old or the new contents. Returns false (leaving the target untouched, and errno
// telling why) on failure.
bool writeFileAtomically(const std::filesystem::path& path, const std::string& contents);

// The same into the file's folder, made first (with its parents) when missing; the reason when
// the folder or the file could not be made.
[[nodiscard]] std::error_code writeFileAtomicallyInItsFolder(const std::filesystem::path& path,
                                                             const std::string& contents);

}  // namespace platform
