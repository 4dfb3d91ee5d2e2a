#pragma once

#include <filesystem>

#include "helper-app/Sources/places/program_folders.h"

namespace quillery::helper {

// The helper's folders under the user's home folder, as this platform places them.
struct HelperFolders {
    static std::filesystem::path logs() { return ProgramFolders::forThisPlatform().logs; }
    static std::filesystem::path support() { return ProgramFolders::forThisPlatform().support; }
    static std::filesystem::path caches() { return ProgramFolders::forThisPlatform().caches; }
};

}  // namespace quillery::helper
