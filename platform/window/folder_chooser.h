#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// Asks the user for a folder.
class FolderChooser {
  public:
    using Chosen = std::function<void(std::optional<std::filesystem::path> folder)>;
    virtual ~FolderChooser() = default;
    // Returns at once; `chosen` gets the folder, or nothing when the user cancelled, on the
    // calling thread's main loop.
    virtual void chooseFolder(const std::string& title, Chosen chosen) = 0;
};

// The toolkit's own file chooser in folder mode.
std::unique_ptr<FolderChooser> makeGtkFolderChooser();

}  // namespace platform
