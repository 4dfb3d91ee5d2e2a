#pragma once

#include <stdlib.h>

#include <filesystem>

#include "foundation/uuid.h"

namespace quillery::helper::testing {

// A fresh home folder for one test; $HOME points at it until the test ends and it is removed,
// and the XDG base directories are left to their defaults inside it.
class TemporaryHome {
  public:
    TemporaryHome()
        : path_(std::filesystem::temp_directory_path() / ("home-" + foundation::makeUUID())) {
        std::filesystem::create_directories(path_);
        setenv("HOME", path_.c_str(), 1);
        for (const char* variable :
             {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
            unsetenv(variable);
        }
    }
    ~TemporaryHome() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace quillery::helper::testing
