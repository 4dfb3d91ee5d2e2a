#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillery::helper {

// The fixed places of the editors' world and the words that name the platform, one table per
// platform so the installers and watchers are written once. An absent place means the platform
// has no such thing (its step is skipped). Places under the user's home are relative to $HOME;
// every absolute place can be moved under a temporary root for tests.
struct EditorPlaces {
    // Adobe Creative Cloud and Premiere Pro.
    std::optional<std::string> creativeCloudBundleIdentifier;
    std::optional<std::filesystem::path> creativeCloudApplication;  // checked, and opened
    std::optional<std::filesystem::path> applicationsFolder;  // searched for "Adobe Premiere Pro*"
    std::optional<std::filesystem::path> unifiedPluginInstallerAgent;
    std::filesystem::path uxpExternalPlugins;  // home-relative

    // Programs the installers run.
    std::optional<std::filesystem::path> unzip;
    std::optional<std::filesystem::path> pgrep;
    std::optional<std::filesystem::path> xattr;  // clears the quarantine flag

    // DaVinci Resolve.
    std::optional<std::string> resolveBundleIdentifier;
    std::vector<std::filesystem::path> resolveExecutables;     // any one present: installed
    std::vector<std::filesystem::path> resolveDesktopEntries;  // absolute or home-relative
    std::optional<std::filesystem::path> resolvePluginsRoot;   // Workflow Integration plug-ins
    std::optional<std::filesystem::path> resolveSdkNode;
    std::filesystem::path fusionUtilityScripts;          // home-relative
    std::vector<std::filesystem::path> fuscriptRunners;  // Resolve's own script runner
    std::optional<std::filesystem::path> osascript;      // drives Resolve's menu
    // The file holding Resolve's external-scripting preference (home-relative), if any.
    std::optional<std::filesystem::path> resolveScriptingPreferences;
    // The permission that lets the helper start scripts in Resolve, and where it is granted.
    std::string scriptingPermissionName;
    std::string scriptingPermissionPlace;

    // Words for the user and tell-tale path pieces.
    std::string onThisMachine;                     // "on this Mac", "on Linux"
    std::string applicationsFolderName;            // "Applications"
    std::optional<std::string> diskImagePrefix;    // "/Volumes/"
    std::optional<std::string> translocationPart;  // "/AppTranslocation/"

    static EditorPlaces forMacOS();
    static EditorPlaces forLinux();
    // The table of the platform this build runs on.
    static const EditorPlaces& forThisPlatform();

    // The same table with every absolute place (and the disk-image prefix) moved under `root`;
    // home-relative ones stay.
    EditorPlaces reRooted(const std::filesystem::path& root) const;
    // A home-relative place under the current $HOME; an absolute one unchanged.
    static std::filesystem::path inHome(const std::filesystem::path& place);
};

}  // namespace quillery::helper
