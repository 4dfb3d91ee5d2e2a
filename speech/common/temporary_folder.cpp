#include "speech/common/temporary_folder.h"

#include <stdexcept>

#include "foundation/uuid.h"
#include "platform/files/folders.h"

namespace platform::speech {

// Registered before the folder exists, so that no moment is left in which an interrupt would
// leave it behind.
TemporaryFolder::TemporaryFolder(const std::string& prefix)
    : path_(temporaryDirectory() / (prefix + foundation::makeUUID())), removal_(path_) {
    if (createPrivateFolder(path_)) {
        throw std::runtime_error("the temporary folder " + temporaryDirectory().string() +
                                 " cannot be written");
    }
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace platform::speech
