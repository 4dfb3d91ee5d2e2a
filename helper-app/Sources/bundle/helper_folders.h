#pragma once

#include <filesystem>

#include "foundation/home.h"

namespace quillery::helper {

// The helper's folders under the user's home folder.
struct HelperFolders {
    static std::filesystem::path logs() {
        return foundation::homeDirectory() / "Library/Logs/Quillery";
    }
    static std::filesystem::path support() {
        return foundation::homeDirectory() / "Library/Application Support/Quillery";
    }
};

}  // namespace quillery::helper
