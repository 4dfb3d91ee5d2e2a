#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/signals/interrupt_cleanup.h"

namespace platform {

// A private folder under the user's temporary folder, removed with everything in it when the
// object goes and also when the program is ended by SIGINT, SIGTERM or SIGHUP while it exists
// (the signal then takes its earlier course). It holds files and folders of files only.
class TemporaryFolder {
  public:
    // Named `prefix` and a fresh UUID. Throws std::runtime_error naming the temporary folder, and
    // why, when the folder cannot be made in it.
    explicit TemporaryFolder(const std::string& prefix);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Removes the folder now: why it could not be, nothing when it is gone. The object removes it
    // again when it goes, without a word, for a folder left on the way out of a failure that is
    // reported already.
    std::error_code remove();

  private:
    std::filesystem::path path_;
    RemovedOnInterrupt removal_;
};

}  // namespace platform
