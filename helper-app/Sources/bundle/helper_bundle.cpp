/*
 * Works out the installation folder from the running executable's path, and the build flavor from
 * what lies in its plug-ins folder.
 */
#include "helper-app/Sources/bundle/helper_bundle.h"

#include "platform/process/current_process.h"

namespace quillery::helper {

std::filesystem::path HelperBundle::root() {
    const auto executable = platform::currentExecutable();
    // Goes two levels up: /x/bin/helper gives /x. With no known executable path, the current
    // directory stands in.
    return executable ? executable->parent_path().parent_path() : std::filesystem::current_path();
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
