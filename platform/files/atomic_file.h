#pragma once

#include <filesystem>
#include <string>

namespace platform {

// Writes to a sibling temporary file, flushes it and renames it over the target, so readers see
// either the old or the new contents. Returns false (leaving the target untouched) on failure.
bool writeFileAtomically(const std::filesystem::path& path, const std::string& contents);

}  // namespace platform
