/*
 * Creates a folder tree with the non-throwing call, then lets an error count only if no directory
 * is there afterwards.
 */
#include "helper-app/Sources/installers/ensure_folder.h"

namespace quillery::helper::installers {

namespace fs = std::filesystem;

void ensureFolder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error && !fs::is_directory(folder)) {
        throw fs::filesystem_error("cannot create folder", folder, error);
    }
}

}  // namespace quillery::helper::installers
