/*
 * Gives each install step its enumerator name as text, through one plain switch without state.
 */
#include "helper-app/Sources/installers/install_step.h"

namespace quillery::helper::installers {

const char* stepName(InstallStep step) {
    // There is no default label, so compilers that check enum switches can warn when a step is
    // added to the enum but not here. Keep it that way, and return the enumerator's exact
    // spelling.
    switch (step) {
        case InstallStep::findPayload:
            return "findPayload";
        case InstallStep::checkEditorInstalled:
            return "checkEditorInstalled";
        case InstallStep::readBundledVersion:
            return "readBundledVersion";
        case InstallStep::readMarker:
            return "readMarker";
        case InstallStep::compareWithInstalled:
            return "compareWithInstalled";
        case InstallStep::noteSelfHeal:
            return "noteSelfHeal";
        case InstallStep::checkNativeModule:
            return "checkNativeModule";
        case InstallStep::createTargetFolder:
            return "createTargetFolder";
        case InstallStep::checkTargetWritable:
            return "checkTargetWritable";
        case InstallStep::clearStaging:
            return "clearStaging";
        case InstallStep::copyPayloadToStaging:
            return "copyPayloadToStaging";
        case InstallStep::copyNativeModuleToStaging:
            return "copyNativeModuleToStaging";
        case InstallStep::moveStagingIntoPlace:
            return "moveStagingIntoPlace";
        case InstallStep::createSupportFolder:
            return "createSupportFolder";
        case InstallStep::writeMarker:
            return "writeMarker";
        case InstallStep::logInstalled:
            return "logInstalled";
    }
    // Reached only by a value that matches no enumerator, such as an integer cast to InstallStep.
    // The result is still a string literal, so callers get neither null nor memory to free.
    return "unknown";
}

}  // namespace quillery::helper::installers
