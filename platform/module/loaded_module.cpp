/*
 * Wraps the dynamic loader: opens a shared module, looks up its symbols by name, and tells which
 * file an address was loaded from.
 */
#include "platform/module/loaded_module.h"

#include <dlfcn.h>

#include <stdexcept>

namespace platform {

LoadedModule::LoadedModule(const std::filesystem::path& file)
    : handle_(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) {
        // dlerror() clears the message as it returns it, so it is called once and kept.
        const char* reason = dlerror();
        throw std::runtime_error(reason != nullptr ? reason : file.string() + ": not loaded");
    }
}

void* LoadedModule::symbol(const std::string& name) const {
    return dlsym(handle_, name.c_str());
}

std::filesystem::path modulePathOf(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return info.dli_fname;
}

}  // namespace platform
