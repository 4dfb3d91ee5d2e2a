#include "platform/files/temporary_folder.h"

#include <stdexcept>

#include "foundation/uuid.h"
#include "platform/files/folders.h"

namespace platform {

// Registered before the folder exists, so that no moment is left in which an interrupt would
// leave it behind.
TemporaryFolder::TemporaryFolder(const std::string& prefix)
    : path_(temporaryDirectory() / (prefix + foundation::makeUUID())), removal_(path_) {
    if (const auto error = createPrivateFolder(path_)) {
        throw std::runtime_error("the temporary folder " + temporaryDirectory().string() +
                                 " cannot be written (" + error.message() + ")");
    }
}

TemporaryFolder::~TemporaryFolder() {
    (void)remove();
}

std::error_code TemporaryFolder::remove() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
    return error;
}

}  // namespace platform
