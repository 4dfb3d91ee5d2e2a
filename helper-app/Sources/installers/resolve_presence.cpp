/*
 * Looks for Resolve by file tests alone, executables before desktop entries, and stops at the
 * first hit; empty lists give false.
 */
#include "helper-app/Sources/installers/resolve_presence.h"

#include "platform/process/spawn.h"

namespace quillery::helper::installers {

bool resolveInstalledAt(const EditorPlaces& places) {
    for (const auto& executable : places.resolveExecutables) {
        if (platform::isExecutableFile(executable)) {
            return true;
        }
    }
    for (const auto& entry : places.resolveDesktopEntries) {
        std::error_code error;
        // With an error code, an entry that cannot be examined counts as absent.
        if (std::filesystem::is_regular_file(EditorPlaces::inHome(entry), error)) {
            return true;
        }
    }
    return false;
}

}  // namespace quillery::helper::installers
