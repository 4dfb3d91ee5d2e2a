#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "helper-app/Sources/installers/install_step.h"
#include "helper-app/Sources/logging/log_rotator.h"
#include "helper-app/Sources/places/editor_places.h"

namespace quillery::helper::installers {

// What every installer is given.
struct InstallerEnvironment {
    LogRotator& log;
    const EditorPlaces& places = EditorPlaces::forThisPlatform();
    // The helper bundle: bin/, Resources/ and PlugIns/.
    std::filesystem::path bundle;
    // Called as each step of a run begins, so a test can end the process there.
    std::function<void(InstallStep step)> stepReached;

    // `relative` under the bundle's Resources/, or nothing when the bundle has no Resources/.
    std::optional<std::filesystem::path> payload(const std::filesystem::path& relative) const;
    void step(InstallStep reached) const;
};

}  // namespace quillery::helper::installers
