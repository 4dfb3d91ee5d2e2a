#pragma once

#include <filesystem>
#include <system_error>

namespace platform {

// Puts the folder `staged` in place of `target` in one step where the file system can swap the two
// (the old folder then sits at `staged` and is removed), so the old version stays in place until
// the new one is. Where it cannot (no swap on this system or file system, or no `target` yet) the
// old folder is removed first. Throws std::filesystem::filesystem_error when the new folder could
// not be put in place. Once it is, returns why what is left of the old one at `staged` could not
// be removed (nothing when all of it was).
[[nodiscard]] std::error_code replaceFolder(const std::filesystem::path& staged,
                                            const std::filesystem::path& target);

}  // namespace platform
