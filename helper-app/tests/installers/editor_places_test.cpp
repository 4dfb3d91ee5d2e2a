/*
 * Pins the two platform tables of places and what re-rooting does to them. A place that a platform
 * lacks is an empty optional, and the installers' wording for logs is part of the table too.
 * Re-rooting returns a changed table, which is how the installer tests get system places inside a
 * temporary folder.
 */
#include "helper-app/Sources/places/editor_places.h"

#include <gtest/gtest.h>

namespace quillery::helper {
namespace {

TEST(EditorPlaces, LinuxHasResolvesOwnPlacesAndNothingOfAdobeOrTheMac) {
    const auto places = EditorPlaces::forLinux();
    EXPECT_FALSE(places.creativeCloudBundleIdentifier);
    EXPECT_FALSE(places.creativeCloudApplication);
    EXPECT_FALSE(places.applicationsFolder);
    EXPECT_FALSE(places.unifiedPluginInstallerAgent);
    EXPECT_FALSE(places.xattr);
    EXPECT_FALSE(places.resolvePluginsRoot);
    EXPECT_FALSE(places.diskImagePrefix);
    EXPECT_FALSE(places.translocationPart);
    EXPECT_EQ(places.fusionUtilityScripts, ".local/share/DaVinciResolve/Fusion/Scripts/Utility");
    EXPECT_EQ(places.resolveExecutables.front(), "/opt/resolve/bin/resolve");
    EXPECT_EQ(places.fuscriptRunners.front(), "/opt/resolve/libs/Fusion/fuscript");
    // The wording is checked as well, so that no log line on Linux speaks of a Mac.
    EXPECT_EQ(places.onThisMachine.find("Mac"), std::string::npos);
    EXPECT_EQ(places.applicationsFolderName.find("Applications"), std::string::npos);
}

TEST(EditorPlaces, MacOSKeepsTheSystemsWords) {
    const auto places = EditorPlaces::forMacOS();
    EXPECT_EQ(places.onThisMachine, "on this Mac");
    EXPECT_EQ(places.applicationsFolderName, "Applications");
    EXPECT_EQ(places.diskImagePrefix, "/Volumes/");
    EXPECT_EQ(*places.resolvePluginsRoot,
              "/Library/Application Support/Blackmagic Design/DaVinci Resolve/Workflow "
              "Integration Plugins");
}

TEST(EditorPlaces, ReRootingMovesAbsolutePlacesAndLeavesHomeRelativeOnes) {
    const auto moved = EditorPlaces::forMacOS().reRooted("/tmp/root");
    EXPECT_EQ(*moved.pgrep, "/tmp/root/usr/bin/pgrep");
    EXPECT_EQ(*moved.resolveSdkNode,
              "/tmp/root/Library/Application Support/Blackmagic Design/DaVinci Resolve/"
              "Developer/Workflow Integrations/Examples/SamplePlugin/WorkflowIntegration.node");
    // No leading slash marks a place as relative to the home folder, so the new root is not put
    // before it.
    EXPECT_EQ(moved.uxpExternalPlugins, "Library/Application Support/Adobe/UXP/Plugins/External");
    const auto onLinux = EditorPlaces::forLinux().reRooted("/r");
    // One list can mix both kinds: re-rooting decides entry by entry, and this last one is
    // relative to the home.
    EXPECT_EQ(onLinux.resolveDesktopEntries.back(),
              ".local/share/applications/DaVinciResolve.desktop");
    EXPECT_EQ(onLinux.fuscriptRunners.front(), "/r/opt/resolve/libs/Fusion/fuscript");
}

}  // namespace
}  // namespace quillery::helper
