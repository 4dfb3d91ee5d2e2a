/*
 * Keeps the helper's login item as a desktop entry file and reads the user's choice back from it.
 * Registering and unregistering both rewrite the whole entry through `write`, differing only in
 * the switches that `turnsOff` later looks for in `status`. The file is the only record of the
 * choice, so an edit made by the desktop or by hand shows at the next `status` call.
 */
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "platform/desktop/desktop.h"
#include "platform/files/atomic_file.h"
#include "platform/files/bounded_read.h"
#include "platform/files/xdg_base_folders.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    // Blank text has no first character to cut from, and `substr` would throw on npos.
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// True when a line of the entry turns it off: Hidden=true, or GNOME's own switch set to false.
bool turnsOff(std::string_view line) {
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) {
        return false;
    }
    // Trimming lets "Hidden = true" match, also with the carriage return that getline leaves on a
    // line ending in CRLF.
    const auto key = trimmed(line.substr(0, equals));
    const auto value = trimmed(line.substr(equals + 1));
    return (key == "Hidden" && value == "true") ||
           (key == "X-GNOME-Autostart-enabled" && value == "false");
}

}  // namespace

XdgLoginItems::XdgLoginItems(std::string name, fs::path executable,
                             std::function<void(const std::string& line)> log)
    : name_(std::move(name)), executable_(std::move(executable)), log_(std::move(log)) {}

fs::path XdgLoginItems::entryPath() const {
    return XdgBaseFolders::config() / "autostart" / (name_ + ".desktop");
}

LoginItemStatus XdgLoginItems::status() const {
    const auto entry = readRegularFile(entryPath(), kMaxEntryBytes);
    if (entry.outcome == BoundedRead::Outcome::missing) {
        // Forgetting the reason once the fault is gone means that the same fault is logged again
        // if it comes back.
        loggedReason_.clear();
        return LoginItemStatus::notRegistered;
    }
    if (!entry.ok()) {
        // Once per fault: the status is read again at every change of the server's.
        if (log_ && entry.reason != loggedReason_) {
            log_("Login item " + entryPath().string() + " unreadable: " + entry.reason);
        }
        loggedReason_ = entry.reason;
        return LoginItemStatus::notRegistered;
    }
    loggedReason_.clear();
    std::istringstream lines(entry.contents);
    for (std::string line; std::getline(lines, line);) {
        // One such line is enough, whatever the other switch says.
        if (turnsOff(line)) {
            return LoginItemStatus::disabled;
        }
    }
    return LoginItemStatus::enabled;
}

// Sets both switches together, so an entry written as hidden reads back as `disabled` and any
// other as `enabled`. Earlier contents are replaced, not merged.
void XdgLoginItems::write(bool hidden) {
    std::ostringstream entry;
    entry << "[Desktop Entry]\nType=Application\nName=Quillery Helper\n"
          << "Exec=\"" << executable_.string() << "\"\nTryExec=" << executable_.string() << "\n"
          << "X-GNOME-Autostart-enabled=" << (hidden ? "false" : "true") << "\n"
          << (hidden ? "Hidden=true\n" : "");
    if (const auto error = platform::writeFileAtomicallyInItsFolder(entryPath(), entry.str())) {
        throw std::runtime_error("could not write " + entryPath().string() + ": " +
                                 error.message());
    }
}

void XdgLoginItems::registerItem() {
    write(false);
}

// The entry stays, hidden: a missing entry would read as never registered.
void XdgLoginItems::unregisterItem() {
    write(true);
}

}  // namespace platform
