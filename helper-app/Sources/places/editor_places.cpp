/*
 * Builds the tables of editor paths and platform words and turns their entries into full paths.
 * The platform's table is chosen at compile time and built once; reRooted works on a copy of a
 * table, and inHome resolves one entry. Whether an entry is absolute decides its treatment:
 * absolute ones can be moved under another root, relative ones are joined to the home folder. A
 * leading slash added or dropped therefore changes where an entry points.
 */
#include "helper-app/Sources/places/editor_places.h"

#include "platform/files/folders.h"

namespace quillery::helper {

namespace fs = std::filesystem;

// Fields not set here stay empty, which tells the users of the table that macOS has no such thing.
// The empty fuscriptRunners, for one, makes main go without a connector launcher.
EditorPlaces EditorPlaces::forMacOS() {
    const fs::path resolveSupport =
        "/Library/Application Support/Blackmagic Design/DaVinci Resolve";
    EditorPlaces places;
    places.creativeCloudBundleIdentifier = "com.adobe.acc.AdobeCreativeCloud";
    places.creativeCloudApplication =
        "/Applications/Utilities/Adobe Creative Cloud/ACC/Creative Cloud.app";
    places.applicationsFolder = "/Applications";
    places.unifiedPluginInstallerAgent =
        "/Library/Application Support/Adobe/Adobe Desktop Common/RemoteComponents/UPI/"
        "UnifiedPluginInstallerAgent/UnifiedPluginInstallerAgent.app/Contents/MacOS/"
        "UnifiedPluginInstallerAgent";
    // No leading slash: inHome puts this under the home folder, and reRooted leaves it alone.
    places.uxpExternalPlugins = "Library/Application Support/Adobe/UXP/Plugins/External";
    places.unzip = "/usr/bin/unzip";
    places.pgrep = "/usr/bin/pgrep";
    places.xattr = "/usr/bin/xattr";
    places.resolveBundleIdentifier = "com.blackmagic-design.DaVinciResolve";
    places.resolvePluginsRoot = resolveSupport / "Workflow Integration Plugins";
    places.resolveSdkNode = resolveSupport /
                            "Developer/Workflow Integrations/Examples/SamplePlugin/"
                            "WorkflowIntegration.node";
    places.fusionUtilityScripts =
        "Library/Application Support/Blackmagic Design/DaVinci Resolve/Fusion/Scripts/Utility";
    places.osascript = "/usr/bin/osascript";
    places.scriptingPermissionName = "Accessibility";
    places.scriptingPermissionPlace =
        "System Settings \u203a Privacy & Security \u203a Accessibility \u203a Quillery Helper";
    places.onThisMachine = "on this Mac";
    places.applicationsFolderName = "Applications";
    places.diskImagePrefix = "/Volumes/";
    places.translocationPart = "/AppTranslocation/";
    return places;
}

// Resolve for Linux installs into /opt/resolve (ISO-based installs: /home/resolve; repackagers:
// /opt/resolve-studio). Its maker does not support Workflow Integration plug-ins there, and
// neither Creative Cloud nor Premiere Pro exists for Linux, so those places are absent.
EditorPlaces EditorPlaces::forLinux() {
    EditorPlaces places;
    places.uxpExternalPlugins = "Library/Application Support/Adobe/UXP/Plugins/External";
    places.unzip = "/usr/bin/unzip";
    places.pgrep = "/usr/bin/pgrep";
    // Each folder adds one path to both lists, in this order: "/opt/resolve" gives
    // "/opt/resolve/bin/resolve" and "/opt/resolve/libs/Fusion/fuscript". Nothing here checks that
    // they exist.
    for (const fs::path install : {"/opt/resolve", "/home/resolve", "/opt/resolve-studio"}) {
        places.resolveExecutables.push_back(install / "bin/resolve");
        places.fuscriptRunners.push_back(install / "libs/Fusion/fuscript");
    }
    // The desktop entry Resolve's installer writes, system-wide or for one user.
    places.resolveDesktopEntries = {
        "/usr/share/applications/com.blackmagicdesign.resolve.desktop",
        "/usr/share/applications/DaVinciResolve.desktop",
        ".local/share/applications/com.blackmagicdesign.resolve.desktop",
        ".local/share/applications/DaVinciResolve.desktop",
    };
    places.fusionUtilityScripts = ".local/share/DaVinciResolve/Fusion/Scripts/Utility";
    // Resolve Studio answers external scripts only while "External scripting using" is Local or
    // Network; the preference is kept as System.Scripting.Mode in this file.
    places.resolveScriptingPreferences = ".local/share/DaVinciResolve/configs/config.dat";
    places.scriptingPermissionName = "external scripting";
    places.scriptingPermissionPlace =
        "DaVinci Resolve \u203a Preferences \u203a System \u203a General \u203a External "
        "scripting using: Local";
    places.onThisMachine = "on Linux";
    places.applicationsFolderName = "applications";
    return places;
}

// The static is built on the first call, once even when several threads call together, and the
// reference stays good until the program's statics are destroyed.
const EditorPlaces& EditorPlaces::forThisPlatform() {
#ifdef __APPLE__
    static const EditorPlaces places = forMacOS();
#else
    static const EditorPlaces places = forLinux();
#endif
    return places;
}

namespace {

// The leading slash has to go first, since joining a root with an absolute path gives back the
// absolute path alone. With root "/tmp/t", "/usr/bin/unzip" becomes "/tmp/t/usr/bin/unzip", while
// ".local/share" stays as it is.
fs::path under(const fs::path& root, const fs::path& place) {
    return place.is_absolute() ? root / place.relative_path() : place;
}

// An absent place stays absent, so a re-rooted table still skips the same steps.
void move(const fs::path& root, std::optional<fs::path>& place) {
    if (place) {
        place = under(root, *place);
    }
}

void move(const fs::path& root, std::vector<fs::path>& places) {
    for (auto& place : places) {
        place = under(root, place);
    }
}

}  // namespace

EditorPlaces EditorPlaces::reRooted(const fs::path& root) const {
    EditorPlaces moved = *this;
    // The list holds pointers so that the changes reach the fields of the copy. A new field with
    // an absolute path must be added here, or a re-rooted table would still point at the real
    // system.
    for (auto* place :
         {&moved.creativeCloudApplication, &moved.applicationsFolder,
          &moved.unifiedPluginInstallerAgent, &moved.unzip, &moved.pgrep, &moved.xattr,
          &moved.resolvePluginsRoot, &moved.resolveSdkNode, &moved.osascript}) {
        move(root, *place);
    }
    move(root, moved.resolveExecutables);
    // This list mixes both kinds: on Linux the two entries under "/usr/share" move and the two
    // under ".local" stay.
    move(root, moved.resolveDesktopEntries);
    move(root, moved.fuscriptRunners);
    if (moved.diskImagePrefix) {
        // The prefix is kept as text, so it goes through a path and back. Its closing slash
        // survives: with root "/tmp/t", "/Volumes/" becomes "/tmp/t/Volumes/".
        moved.diskImagePrefix = (root / fs::path(*moved.diskImagePrefix).relative_path()).string();
    }
    return moved;
}

// Takes either kind of entry, so a mixed list such as resolveDesktopEntries can be passed through
// it without sorting first.
fs::path EditorPlaces::inHome(const fs::path& place) {
    return place.is_absolute() ? place : platform::homeDirectory() / place;
}

}  // namespace quillery::helper
