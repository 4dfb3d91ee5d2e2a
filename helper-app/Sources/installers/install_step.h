#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

namespace quillery::helper::installers {

// The steps of a Resolve installer's run, each named for what begins there. A test can end the
// process as any one begins and check that nothing installed is lost.
enum class InstallStep {
    findPayload,
    checkEditorInstalled,
    readBundledVersion,
    readMarker,
    compareWithInstalled,
    noteSelfHeal,
    checkNativeModule,
    createTargetFolder,
    checkTargetWritable,
    clearStaging,
    copyPayloadToStaging,
    copyNativeModuleToStaging,
    moveStagingIntoPlace,
    createSupportFolder,
    writeMarker,
    logInstalled,
};

// The checks each Resolve installer's run begins with, in order.
inline constexpr std::array kCheckSteps = {
    InstallStep::findPayload, InstallStep::checkEditorInstalled, InstallStep::readBundledVersion,
    InstallStep::readMarker,  InstallStep::compareWithInstalled, InstallStep::noteSelfHeal,
};

// The checks followed by `rest`: an installer's steps.
template <size_t N>
constexpr std::array<InstallStep, kCheckSteps.size() + N> afterTheChecks(
    const std::array<InstallStep, N>& rest) {
    std::array<InstallStep, kCheckSteps.size() + N> steps{};
    std::copy(kCheckSteps.begin(), kCheckSteps.end(), steps.begin());
    std::copy(rest.begin(), rest.end(), steps.begin() + kCheckSteps.size());
    return steps;
}

// The step's name as written above, for messages.
const char* stepName(InstallStep step);

}  // namespace quillery::helper::installers
