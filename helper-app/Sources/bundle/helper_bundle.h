#pragma once

#include <filesystem>

namespace quillery::helper {

// The helper's installed folder: bin/ with the executable, lib/, Resources/ and PlugIns/ beside it.
struct HelperBundle {
    static std::filesystem::path root();
    static std::filesystem::path resources() { return root() / "Resources"; }
    static std::filesystem::path plugIns() { return root() / "PlugIns"; }
};

// Which build of the helper this is.
struct HelperFlavor {
    // True exactly when the Final Cut extension is among the built-in plug-ins; worked out once.
    static bool isFinalCut();
    static bool isFinalCut(const std::filesystem::path& plugIns);
};

}  // namespace quillery::helper
