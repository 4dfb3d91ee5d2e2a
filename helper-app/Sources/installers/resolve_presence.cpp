#include "helper-app/Sources/installers/resolve_presence.h"

#include <unistd.h>

namespace quillery::helper::installers {

bool resolveInstalledAt(const EditorPlaces& places) {
    for (const auto& executable : places.resolveExecutables) {
        std::error_code error;
        if (std::filesystem::is_regular_file(executable, error) &&
            ::access(executable.c_str(), X_OK) == 0) {
            return true;
        }
    }
    for (const auto& entry : places.resolveDesktopEntries) {
        std::error_code error;
        if (std::filesystem::is_regular_file(EditorPlaces::inHome(entry), error)) {
            return true;
        }
    }
    return false;
}

}  // namespace quillery::helper::installers
