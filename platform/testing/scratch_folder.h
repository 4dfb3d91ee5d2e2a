#pragma once

#include <filesystem>
#include <string>

#include "foundation/uuid.h"

namespace platform::testing {

// A folder of its own under the temporary folder for one test, removed with everything in it when
// the test ends.
class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string& prefix = "quillery-test-")
        : path_(std::filesystem::temp_directory_path() / (prefix + foundation::makeUUID())) {
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace platform::testing
