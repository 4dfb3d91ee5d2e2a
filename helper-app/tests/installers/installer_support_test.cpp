/*
 * Covers the helpers that the installers share: version comparison, the marker that remembers an
 * installed version, payload lookup, folder replacement and file addresses. The tests that touch
 * the disk each build their own InstallerWorld, so they work on a fresh temporary home and leave
 * nothing for the next one.
 */
#include "helper-app/Sources/installers/installer_support.h"

#include <gtest/gtest.h>

#include "helper-app/tests/installers/installer_world.h"

namespace quillery::helper::installers {
namespace {

namespace fs = std::filesystem;
using testing::InstallerWorld;

TEST(IsVersion, ComparesDottedVersionsPieceByPiece) {
    struct Row {
        const char* a;
        const char* b;
        bool atLeast;
    };
    // Missing pieces count as 0, so 2 and 2.0.0 are each at least the other. Empty pieces are
    // dropped: 1..3 is read as 1.3 and beats 1.2, whereas 1.0.3 would not. A piece that is no
    // number, such as 3-beta, or one too large for 64 bits, as in the last row, ranks below 1.
    const Row rows[] = {
        {"1.10", "1.9", true},     {"1.9", "1.10", false},
        {"2", "2.0.0", true},      {"2.0.0", "2", true},
        {"1.2", "1.2.0", true},    {"1.2.0", "1.2", true},
        {"3-beta", "0", true},     {"3-beta", "1", false},
        {"1..2", "1.2", true},     {"1.2", "1..2", true},
        {"1..3", "1.2", true},     {"", "0.0", true},
        {"0.9.9", "1", false},     {"2.0.0", "1.9.5", true},
        {"1.9.4", "1.9.5", false}, {"99999999999999999999", "1", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(isVersion(row.a, row.b), row.atLeast) << row.a << " against " << row.b;
    }
}

TEST(Marker, IsReadTrimmedAndCountsAsMissingWhenNotUTF8) {
    InstallerWorld world;
    const Marker marker(Marker::kPlugin);
    EXPECT_FALSE(marker.read());
    InstallerWorld::write(marker.path(), " \t1.9.5\r\n");
    EXPECT_EQ(marker.read(), "1.9.5");
    // The byte 0xFF cannot occur in UTF-8, so the whole text is refused, not just its last
    // character.
    InstallerWorld::write(marker.path(), "1.9\xff");
    EXPECT_FALSE(marker.read());
}

TEST(Marker, IsWrittenWithoutLineEndAndItsFolderMadeOnTheWay) {
    InstallerWorld world;
    const Marker marker(Marker::kResolveConnector);
    marker.write("2.1.0");
    EXPECT_EQ(InstallerWorld::read(supportFolder() / "resolve-connector-installed-version"),
              "2.1.0");
    marker.write("2.2.0");
    EXPECT_EQ(marker.read(), "2.2.0");
    // The second write must replace the first file, leaving the marker as the folder's only entry.
    EXPECT_EQ(std::distance(fs::directory_iterator(supportFolder()), fs::directory_iterator()), 1)
        << "no temporary file is left";
}

TEST(InstallerEnvironment, PayloadsAreLookedUpInTheBundlesResources) {
    InstallerWorld world;
    LogRotator log("helper.log");
    const InstallerEnvironment environment{log, world.places(), world.bundle(), {}};
    EXPECT_FALSE(environment.payload("Quillery.ccx")) << "no Resources/ at all";
    fs::create_directories(world.resources());
    EXPECT_EQ(environment.payload("Quillery.ccx"), world.resources() / "Quillery.ccx");
}

TEST(ReplaceFolder, SwapsANewFolderInAndRemovesTheOldOne) {
    InstallerWorld world;
    const auto staged = world.home() / ".plugin.staging";
    const auto target = world.home() / "plugin";
    InstallerWorld::write(staged / "main.js", "new");
    // The target does not exist yet, so this is the first-install path.
    replaceFolder(staged, target);
    EXPECT_EQ(InstallerWorld::read(target / "main.js"), "new");
    InstallerWorld::write(staged / "main.js", "newer");
    // A file that only the old folder has shows whether the folder is replaced as a whole or
    // merged into.
    InstallerWorld::write(target / "old-only.js", "old");
    replaceFolder(staged, target);
    EXPECT_EQ(InstallerWorld::read(target / "main.js"), "newer");
    EXPECT_FALSE(fs::exists(target / "old-only.js"));
    EXPECT_FALSE(fs::exists(staged));
}

TEST(FileURL, EscapesWhatAnAddressCannotHoldAsIs) {
    EXPECT_EQ(fileURL("/Applications/Utilities/Adobe Creative Cloud/ACC/Creative Cloud.app"),
              "file:///Applications/Utilities/Adobe%20Creative%20Cloud/ACC/Creative%20Cloud.app");
    EXPECT_EQ(fileURL("/a/#b?c%"), "file:///a/%23b%3Fc%25");
}

}  // namespace
}  // namespace quillery::helper::installers
