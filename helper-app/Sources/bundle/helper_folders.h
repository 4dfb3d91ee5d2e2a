#pragma once

#include <filesystem>

#include "platform/files/folders.h"

namespace quillery::helper {

// The helper's folders under the user's home folder.
struct HelperFolders {
    static std::filesystem::path logs() {
        return platform::homeDirectory() / "Library/Logs/Quillery";
    }
    static std::filesystem::path support() {
        return platform::homeDirectory() / "Library/Application Support/Quillery";
    }
};

}  // namespace quillery::helper
