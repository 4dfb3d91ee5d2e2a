#include "helper-app/Sources/places/program_folders.h"

#include "platform/files/folders.h"
#include "platform/files/xdg_base_folders.h"

namespace quillery::helper {

namespace fs = std::filesystem;

ProgramFolders ProgramFolders::forMacOS() {
    const fs::path home = platform::homeDirectory();
    ProgramFolders folders;
    folders.logs = home / "Library/Logs/Quillery";
    folders.panelLog = home / "Library/Logs/fcp-panel.log";
    folders.support = home / "Library/Application Support/Quillery";
    folders.caches = home / "Library/Caches/Quillery";
    folders.settings = home / ".config/Quillery";
    return folders;
}

// Logs are state (kept across runs, of no use elsewhere); the support folder's markers and
// packages are data; the discovered PATH is a cache. Earlier builds used the macOS folders here
// too, and the settings always in ~/.config whatever $XDG_CONFIG_HOME said.
ProgramFolders ProgramFolders::forLinux() {
    namespace XdgBaseFolders = platform::XdgBaseFolders;
    const fs::path home = platform::homeDirectory();
    ProgramFolders folders;
    folders.logs = XdgBaseFolders::state() / "Quillery";
    folders.panelLog = folders.logs / "fcp-panel.log";
    folders.support = XdgBaseFolders::data() / "Quillery";
    folders.caches = XdgBaseFolders::cache() / "Quillery";
    folders.settings = XdgBaseFolders::config() / "Quillery";
    const fs::path oldLogs = home / "Library/Logs";
    const fs::path oldSupport = home / "Library/Application Support/Quillery";
    folders.earlierPlaces = {
        {oldLogs / "Quillery", folders.logs},
        {oldLogs / "fcp-panel.log", folders.panelLog},
        {oldLogs / "fcp-panel.log.1", folders.panelLog.string() + ".1"},
        {oldSupport / "env.json", folders.caches / "env.json"},
        {oldSupport, folders.support},
        {home / ".config/Quillery", folders.settings},
    };
    return folders;
}

ProgramFolders ProgramFolders::forThisPlatform() {
#ifdef __APPLE__
    return forMacOS();
#else
    return forLinux();
#endif
}

}  // namespace quillery::helper
