#include "speech/common/temporary_folder.h"

#include <stdexcept>

#include "foundation/uuid.h"
#include "platform/files/folders.h"

namespace speech {

// Registered before the folder exists, so that no moment is left in which an interrupt would
// leave it behind.
TemporaryFolder::TemporaryFolder(const std::string& prefix)
    : path_(platform::temporaryDirectory() / (prefix + foundation::makeUUID())), removal_(path_) {
    if (platform::createPrivateFolder(path_)) {
        throw std::runtime_error("the temporary folder " + platform::temporaryDirectory().string() +
                                 " cannot be written");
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

}  // namespace speech
