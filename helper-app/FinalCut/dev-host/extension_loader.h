#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "helper-app/FinalCut/host/pro_extension.h"

namespace quillery::fcp::devhost {

// Loads a workflow extension the way an editor does: reads the bundle's "Info.json" for its
// module and principal class, loads the module and calls its entry with the host object.
class LoadedExtension {
  public:
    // Throws std::runtime_error saying what is wrong with the bundle.
    LoadedExtension(const std::filesystem::path& bundle, std::shared_ptr<ProExtensionHost> host);
    ~LoadedExtension();
    LoadedExtension(const LoadedExtension&) = delete;
    LoadedExtension& operator=(const LoadedExtension&) = delete;

    ProExtensionViewController& controller() { return *controller_; }
    const std::string& principalClass() const { return principalClass_; }

  private:
    std::string principalClass_;
    std::unique_ptr<ProExtensionViewController> controller_;
};

}  // namespace quillery::fcp::devhost
