/*
 * Checks how a marker file is read and written: reading is strict about size and encoding but
 * lenient about surrounding white space, and writing replaces the earlier version whole.
 */
#include "helper-app/Sources/installers/marker.h"

#include <gtest/gtest.h>

#include "helper-app/tests/installers/installer_world.h"

namespace quillery::helper::installers {
namespace {

namespace fs = std::filesystem;
using testing::InstallerWorld;

TEST(Marker, IsReadTrimmedAndCountsAsMissingWhenNotUTF8) {
    InstallerWorld world;
    const Marker marker(Marker::kPlugin);
    EXPECT_FALSE(marker.read());
    InstallerWorld::write(marker.path(), " \t1.9.5\r\n");
    EXPECT_EQ(marker.read(), "1.9.5");
    InstallerWorld::write(marker.path(), "1.9\xff");
    EXPECT_FALSE(marker.read());
    // A file larger than any version is no marker.
    InstallerWorld::write(marker.path(), "1.9.5" + std::string(Marker::kMaxBytes, ' '));
    // The file is five bytes over kMaxBytes. Trimmed it would still say 1.9.5, so it is the size
    // alone that rules it out.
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
    // Counts the folder's entries after two writes: just the marker may remain.
    EXPECT_EQ(std::distance(fs::directory_iterator(supportFolder()), fs::directory_iterator()), 1)
        << "no temporary file is left";
}

}  // namespace
}  // namespace quillery::helper::installers
