/*
 * Resolves payload paths inside the bundle and passes step notices to an optional hook.
 */
#include "helper-app/Sources/installers/installer_environment.h"

namespace quillery::helper::installers {

namespace fs = std::filesystem;

std::optional<fs::path> InstallerEnvironment::payload(const fs::path& relative) const {
    const auto resources = bundle / "Resources";
    std::error_code error;
    if (!fs::is_directory(resources, error)) {
        return std::nullopt;
    }
    // Only Resources/ was checked; the payload itself may still be missing.
    return resources / relative;
}

void InstallerEnvironment::step(InstallStep reached) const {
    // Calling an empty std::function would throw std::bad_function_call.
    if (stepReached) {
        stepReached(reached);
    }
}

}  // namespace quillery::helper::installers
