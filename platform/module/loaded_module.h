#pragma once

#include <filesystem>
#include <string>

namespace platform {

// A shared module opened at run time, for code a program loads only when it needs it. A module
// stays loaded for the rest of the process once opened: toolkit types and callbacks it registers
// outlive any handle to it.
class LoadedModule {
  public:
    // Opens the module, binding everything it needs now and keeping its symbols to itself.
    // Throws std::runtime_error with the loader's reason, which names the file.
    explicit LoadedModule(const std::filesystem::path& file);

    // The address of an exported symbol, or null when the module has none by that name.
    void* symbol(const std::string& name) const;
    template <typename Function>
    Function function(const std::string& name) const {
        return reinterpret_cast<Function>(symbol(name));
    }

  private:
    void* handle_;
};

// The file of the program or module holding an address, as it was opened; empty when none does.
std::filesystem::path modulePathOf(const void* address);

}  // namespace platform
