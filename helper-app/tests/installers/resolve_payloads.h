/*
 * Writes the fake payloads that the installer tests start from: the bundled plug-in, the bundled
 * connector script and Resolve's own module. Each helper puts its files at the paths the given
 * world reports, so call it before the installer runs.
 */
#pragma once

#include <string>

#include "helper-app/tests/installers/installer_world.h"

namespace quillery::helper::testing {

// The bundle's Resolve plug-in at `version`, its "main.js" saying which version it is.
inline void bundleResolvePlugin(InstallerWorld& world, const std::string& versionElement) {
    // Takes the complete element rather than a bare number, which lets a test pass a blank one.
    const auto folder = world.resources() / "resolve-plugin/com.reelwick.quillery";
    InstallerWorld::write(folder / "manifest.xml", "<?xml version=\"1.0\"?>\n<Plugin>\n  " +
                                                       versionElement + "\n</Plugin>\n");
    InstallerWorld::write(folder / "main.js", "// main " + versionElement + "\n");
    InstallerWorld::write(folder / "assets/panel.html", "<p>Quillery</p>\n");
}

// The number sits on its own indented line, so a reader of the manifest has to trim whitespace
// around it.
inline std::string versionElement(const std::string& version) {
    return "<Version>\n    " + version + "\n  </Version>";
}

// Resolve's developer example module.
inline void resolveSdk(InstallerWorld& world, const std::string& contents = "native module") {
    InstallerWorld::write(*world.places().resolveSdkNode, contents);
}

inline void bundleConnector(InstallerWorld& world, const std::string& version,
                            const std::string& body = "print('connector')\n") {
    InstallerWorld::write(world.resources() / "resolve-connector/Quillery.py",
                          "CONNECTOR_VERSION = '" + version + "'\n" + body);
}

}  // namespace quillery::helper::testing
