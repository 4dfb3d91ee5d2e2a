/*
 * Checks which folders are chosen for logs, support files, caches and settings on Linux and macOS,
 * all below a temporary home. The Linux test also asks the classes that use these folders for
 * their own paths, so a class that worked out a different place by itself would fail here.
 */
#include "helper-app/Sources/places/program_folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <string>

#include "helper-app/Sources/bundle/helper_folders.h"
#include "helper-app/Sources/logging/log_rotator.h"
#include "helper-app/Sources/path/path_discovery.h"
#include "helper-app/tests/temporary_home.h"
#include "platform/defaults/user_defaults.h"

namespace fs = std::filesystem;
using quillery::helper::ProgramFolders;

namespace {

class ProgramFoldersTest : public ::testing::Test {
  protected:
    quillery::helper::testing::TemporaryHome temporaryHome_;
    // Taken from temporaryHome_, so it has to be declared after it.
    const fs::path home_ = temporaryHome_.path();
};

TEST_F(ProgramFoldersTest, LinuxFollowsTheXdgBaseDirectoriesAndIgnoresRelativeOnes) {
    struct Case {
        std::map<std::string, std::string> variables;
        fs::path logs, support, caches, settings;
    };
    const fs::path elsewhere = home_ / "elsewhere";
    // The four variables are independent of each other: each moves just its own folder, and
    // "Quillery" is added below the given base. The first case needs all of them unset when the
    // test starts.
    const std::vector<Case> cases = {
        {{},
         home_ / ".local/state/Quillery",
         home_ / ".local/share/Quillery",
         home_ / ".cache/Quillery",
         home_ / ".config/Quillery"},
        {{{"XDG_STATE_HOME", (elsewhere / "state").string()},
          {"XDG_DATA_HOME", (elsewhere / "data").string()},
          {"XDG_CACHE_HOME", (elsewhere / "cache").string()},
          {"XDG_CONFIG_HOME", (elsewhere / "config").string()}},
         elsewhere / "state/Quillery",
         elsewhere / "data/Quillery",
         elsewhere / "cache/Quillery",
         elsewhere / "config/Quillery"},
        // Relative values are invalid; an empty one is as good as unset.
        {{{"XDG_STATE_HOME", "state"}, {"XDG_DATA_HOME", ""}, {"XDG_CONFIG_HOME", "./config"}},
         home_ / ".local/state/Quillery",
         home_ / ".local/share/Quillery",
         home_ / ".cache/Quillery",
         home_ / ".config/Quillery"},
    };
    for (const auto& c : cases) {
        for (const auto& [name, value] : c.variables) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        // Has to come after the variables are set, since it is their current values that decide
        // the folders.
        const auto folders = ProgramFolders::forLinux();
        EXPECT_EQ(folders.logs, c.logs);
        // On Linux the panel's log lies inside the log folder, so it moves with XDG_STATE_HOME.
        EXPECT_EQ(folders.panelLog, c.logs / "fcp-panel.log");
        EXPECT_EQ(folders.support, c.support);
        EXPECT_EQ(folders.caches, c.caches);
        EXPECT_EQ(folders.settings, c.settings);
        // The programs find them there.
        EXPECT_EQ(quillery::helper::LogRotator("helper.log").fileURL(), c.logs / "helper.log");
        EXPECT_EQ(quillery::helper::HelperFolders::support(), c.support);
        EXPECT_EQ(quillery::helper::PathDiscovery::cacheFile(), c.caches / "env.json");
        EXPECT_EQ(platform::JsonFileUserDefaults("quillery-helper").file(),
                  c.settings / "quillery-helper.json");
        // Clears what this case set before the next one starts. The third case does not name
        // XDG_CACHE_HOME, so without this it would still see "elsewhere/cache" from the second and
        // miss its expected ~/.cache/Quillery.
        for (const auto& [name, value] : c.variables) {
            unsetenv(name.c_str());
        }
    }
}

TEST_F(ProgramFoldersTest, MacOSKeepsItsLibraryFoldersAndHasNothingToMove) {
    const auto folders = ProgramFolders::forMacOS();
    EXPECT_EQ(folders.logs, home_ / "Library/Logs/Quillery");
    // Unlike on Linux, the panel's log lies beside the Quillery log folder, not in it.
    EXPECT_EQ(folders.panelLog, home_ / "Library/Logs/fcp-panel.log");
    EXPECT_EQ(folders.support, home_ / "Library/Application Support/Quillery");
    EXPECT_TRUE(folders.earlierPlaces.empty());
}

}  // namespace
