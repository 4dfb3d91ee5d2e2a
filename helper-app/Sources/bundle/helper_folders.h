#pragma once

#include <filesystem>

#include "helper-app/Sources/places/program_folders.h"

namespace quillery::helper {

// The helper's folders under the user's home folder, as this platform places them.
namespace HelperFolders {

inline std::filesystem::path logs() {
    return ProgramFolders::forThisPlatform().logs;
}
inline std::filesystem::path support() {
    return ProgramFolders::forThisPlatform().support;
}
inline std::filesystem::path caches() {
    return ProgramFolders::forThisPlatform().caches;
}

}  // namespace HelperFolders

}  // namespace quillery::helper
