/*
 * Loads the panel's shared library, looks up its factory by name and calls it, logging the reason
 * when that fails.
 */
#include "helper-app/Sources/resolve/resolve_panel_module.h"

#include <stdexcept>

#include "platform/module/loaded_module.h"

namespace quillery::helper {

ResolvePanel* ResolvePanelModule::open(const std::filesystem::path& file, const Host& host) {
    try {
        const auto factory = platform::LoadedModule(file).function<Factory>(kFactory);
        if (factory == nullptr) {
            host.helperLog("[RESOLVE] " + file.string() + " has no " + kFactory +
                           " \u2014 the panel window stays closed");
            return nullptr;
        }
        // Called inside the try, so a std::runtime_error thrown while the panel is being made is
        // also logged and turned into null.
        return factory(&host);
    } catch (const std::runtime_error& error) {
        host.helperLog(std::string("[RESOLVE] cannot load the panel window: ") + error.what());
        return nullptr;
    }
}

}  // namespace quillery::helper
