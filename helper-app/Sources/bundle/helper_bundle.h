#pragma once

#include <filesystem>

namespace quillery::helper {

// The helper's installed folder: bin/ with the executable, lib/, Resources/ and PlugIns/ beside it.
namespace HelperBundle {

std::filesystem::path root();
inline std::filesystem::path resources() {
    return root() / "Resources";
}
inline std::filesystem::path plugIns() {
    return root() / "PlugIns";
}

}  // namespace HelperBundle

// Which build of the helper this is.
namespace HelperFlavor {

// True exactly when the Final Cut extension is among the built-in plug-ins; worked out once.
bool isFinalCut();
bool isFinalCut(const std::filesystem::path& plugIns);

}  // namespace HelperFlavor

}  // namespace quillery::helper
