#pragma once

#include <filesystem>

namespace platform {

// Puts the folder `staged` in place of `target` in one step where the file system can swap the two
// (the old folder then sits at `staged` and is removed), so the old version stays in place until
// the new one is. Where it cannot (no swap on this system or file system, or no `target` yet) the
// old folder is removed first. Throws std::filesystem::filesystem_error on failure.
void replaceFolder(const std::filesystem::path& staged, const std::filesystem::path& target);

}  // namespace platform
