#pragma once

#include <filesystem>

namespace platform {

// Whether this process may create and replace entries in `folder` (its permissions and the
// mount's, as the system checks them for this user).
bool isWritableFolder(const std::filesystem::path& folder);

}  // namespace platform
