#pragma once

#include <filesystem>

namespace quillery::helper::installers {

// Creates `folder` with its parents. Another thread or process creating it at the same time is
// success. Throws std::filesystem::filesystem_error otherwise.
void ensureFolder(const std::filesystem::path& folder);

}  // namespace quillery::helper::installers
