/*
 * One access(2) query, which goes by the real user id.
 */
#include "platform/files/folder_access.h"

#include <unistd.h>

namespace platform {

bool isWritableFolder(const std::filesystem::path& folder) {
    return ::access(folder.c_str(), W_OK) == 0;
}

}  // namespace platform
