#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/desktop/desktop.h"
#include "platform/files/atomic_file.h"
#include "platform/files/folders.h"

namespace platform {

namespace fs = std::filesystem;

XdgLoginItems::XdgLoginItems(std::string name, fs::path executable)
    : name_(std::move(name)), executable_(std::move(executable)) {}

fs::path XdgLoginItems::entryPath() const {
    return platform::homeDirectory() / ".config/autostart" / (name_ + ".desktop");
}

LoginItemStatus XdgLoginItems::status() const {
    std::ifstream entry(entryPath());
    if (!entry) {
        return LoginItemStatus::notRegistered;
    }
    for (std::string line; std::getline(entry, line);) {
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") {
            return LoginItemStatus::notRegistered;
        }
    }
    return LoginItemStatus::enabled;
}

void XdgLoginItems::registerItem() {
    std::error_code error;
    fs::create_directories(entryPath().parent_path(), error);
    std::ostringstream entry;
    entry << "[Desktop Entry]\nType=Application\nName=Quillery Helper\n"
          << "Exec=\"" << executable_.string() << "\"\nX-GNOME-Autostart-enabled=true\n";
    if (error || !platform::writeFileAtomically(entryPath(), entry.str())) {
        throw std::runtime_error("could not write " + entryPath().string());
    }
}

void XdgLoginItems::unregisterItem() {
    std::error_code error;
    fs::remove(entryPath(), error);
    if (error) {
        throw std::runtime_error("could not remove " + entryPath().string() + ": " +
                                 error.message());
    }
}

}  // namespace platform
