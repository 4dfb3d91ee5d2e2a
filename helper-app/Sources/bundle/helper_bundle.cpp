#include "helper-app/Sources/bundle/helper_bundle.h"

namespace quillery::helper {

std::filesystem::path HelperBundle::root() {
    std::error_code error;
    const auto executable = std::filesystem::canonical("/proc/self/exe", error);
    return error ? std::filesystem::current_path() : executable.parent_path().parent_path();
}

bool HelperFlavor::isFinalCut(const std::filesystem::path& plugIns) {
    std::error_code error;
    return std::filesystem::is_directory(plugIns, error) &&
           std::filesystem::exists(plugIns / "QuilleryFCP.appex", error);
}

bool HelperFlavor::isFinalCut() {
    static const bool finalCut = isFinalCut(HelperBundle::plugIns());
    return finalCut;
}

}  // namespace quillery::helper
