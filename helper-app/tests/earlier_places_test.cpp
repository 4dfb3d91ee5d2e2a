/*
 * Fills a temporary home with files at the old places, calls moveFromEarlierPlaces with the Linux
 * folders, and checks two results: the tree on disk and the lines the call returns. The lines are
 * compared with their full paths, so they are as much part of the contract as the moves. Ordinary
 * cases run in the test's own process. Faults run in an isolated child, which can only answer with
 * a status, while the files it leaves are checked by the parent.
 */
#include "helper-app/Sources/places/earlier_places.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "foundation/files.h"
#include "helper-app/tests/installers/isolated_child.h"
#include "helper-app/tests/temporary_home.h"

namespace fs = std::filesystem;
using quillery::helper::moveFromEarlierPlaces;
using quillery::helper::ProgramFolders;

namespace {

class EarlierPlacesTest : public ::testing::Test {
  protected:
    // Makes the parent folders first, since an ofstream creates a file but no folder, and a failed
    // open would go unnoticed here.
    void write(const fs::path& relative, const std::string& text) {
        fs::create_directories((home_ / relative).parent_path());
        std::ofstream(home_ / relative) << text;
    }
    // A missing file reads as "(none)" and not as empty text, because an empty file is a valid
    // case: the .first-launch-done marker has no content.
    std::string read(const fs::path& relative) const {
        return fs::exists(home_ / relative) ? foundation::readFile(home_ / relative) : "(none)";
    }
    // Every file under the home folder, relative to it, with its text.
    std::map<std::string, std::string> everything() const {
        std::map<std::string, std::string> files;
        // Lists regular files only, so an empty folder left behind does not show in the map; tests
        // that care about folders ask fs::exists for them.
        for (const auto& entry : fs::recursive_directory_iterator(home_)) {
            if (entry.is_regular_file()) {
                // The entry's path already begins with the home folder. Joining an absolute path
                // to home_ gives that absolute path unchanged, so read() opens the right file.
                files[entry.path().lexically_relative(home_).string()] = read(entry.path());
            }
        }
        return files;
    }

    // Must stay above home_: members are built in the order they are declared, and home_ takes its
    // value from this one.
    quillery::helper::testing::TemporaryHome temporaryHome_;
    const fs::path home_ = temporaryHome_.path();
};

TEST_F(EarlierPlacesTest, EveryOldFileReachesItsNewPlaceAndTheOldFoldersGo) {
    write("Library/Logs/Quillery/helper.log", "old helper log\n");
    write("Library/Logs/Quillery/server.log.2", "old server log\n");
    write("Library/Logs/fcp-panel.log", "old panel log\n");
    write("Library/Logs/fcp-panel.log.1", "older panel log\n");
    write("Library/Application Support/Quillery/env.json", "{\"path\": \"/bin\"}\n");
    write("Library/Application Support/Quillery/plugin-installed-version", "1.9.5\n");
    write("Library/Application Support/Quillery/.first-launch-done", "");
    // An editor's folder under the same parent is not the helper's to move.
    write("Library/Application Support/Adobe/UXP/Plugins/External/keep", "Adobe's\n");

    const auto lines = moveFromEarlierPlaces(ProgramFolders::forLinux());

    // Comparing the whole map also catches a file left at an old place or an unexpected extra one,
    // which single reads would miss.
    EXPECT_EQ(everything(),
              (std::map<std::string, std::string>{
                  {".local/state/Quillery/helper.log", "old helper log\n"},
                  {".local/state/Quillery/server.log.2", "old server log\n"},
                  {".local/state/Quillery/fcp-panel.log", "old panel log\n"},
                  {".local/state/Quillery/fcp-panel.log.1", "older panel log\n"},
                  {".cache/Quillery/env.json", "{\"path\": \"/bin\"}\n"},
                  {".local/share/Quillery/plugin-installed-version", "1.9.5\n"},
                  {".local/share/Quillery/.first-launch-done", ""},
                  {"Library/Application Support/Adobe/UXP/Plugins/External/keep", "Adobe's\n"},
              }));
    EXPECT_FALSE(fs::exists(home_ / "Library/Logs")) << "emptied, so gone";
    EXPECT_FALSE(fs::exists(home_ / "Library/Application Support/Quillery"));
    // Seven files move but five lines come back: a line stands for one move, and the first one
    // covers a whole folder with helper.log and server.log.2 in it.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Moved " + (home_ / "Library/Logs/Quillery").string() + " to " +
                            (home_ / ".local/state/Quillery").string());

    EXPECT_TRUE(moveFromEarlierPlaces(ProgramFolders::forLinux()).empty()) << "moved once";
}

// The new folders exist already, so the old ones cannot simply take their place. The merge goes
// file by file: resolve-panel.log moves, while helper.log stays at both places with its own text.
TEST_F(EarlierPlacesTest, AFileInBothPlacesIsNotOverwrittenAndTheRestIsMergedIn) {
    write("Library/Logs/Quillery/helper.log", "old\n");
    write("Library/Logs/Quillery/resolve-panel.log", "old panel\n");
    write(".local/state/Quillery/helper.log", "new\n");
    write("Library/Application Support/Quillery/env.json", "old cache\n");
    write(".cache/Quillery/env.json", "new cache\n");

    const auto lines = moveFromEarlierPlaces(ProgramFolders::forLinux());

    EXPECT_EQ(read(".local/state/Quillery/helper.log"), "new\n");
    EXPECT_EQ(read("Library/Logs/Quillery/helper.log"), "old\n") << "kept where it was";
    EXPECT_EQ(read(".local/state/Quillery/resolve-panel.log"), "old panel\n");
    EXPECT_FALSE(fs::exists(home_ / "Library/Logs/Quillery/resolve-panel.log"));
    EXPECT_EQ(read(".cache/Quillery/env.json"), "new cache\n");
    EXPECT_EQ(read("Library/Application Support/Quillery/env.json"), "old cache\n");
    // Searched for and not compared by position, as the order of the lines is not what this test
    // fixes.
    EXPECT_NE(
        std::find(lines.begin(), lines.end(),
                  "Kept " + (home_ / "Library/Logs/Quillery/helper.log").string() + ": " +
                      (home_ / ".local/state/Quillery/helper.log").string() + " exists already"),
        lines.end());
}

// Without the variable the old and the new settings folder are the same path, and the first call
// must neither move nor delete the file. The second call sees a different new place and moves it
// there.
TEST_F(EarlierPlacesTest, SettingsFollowXdgConfigHomeAndStayWhenItIsTheOldPlace) {
    write(".config/Quillery/quillery-helper.json", "{\"QuilleryResolvePlugin\": true}\n");
    moveFromEarlierPlaces(ProgramFolders::forLinux());
    EXPECT_EQ(read(".config/Quillery/quillery-helper.json"), "{\"QuilleryResolvePlugin\": true}\n");

    setenv("XDG_CONFIG_HOME", (home_ / "settings").c_str(), 1);
    moveFromEarlierPlaces(ProgramFolders::forLinux());
    // Unset before the checks, so that the variable does not stay set in this process whatever
    // their result.
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(read("settings/Quillery/quillery-helper.json"),
              "{\"QuilleryResolvePlugin\": true}\n");
    EXPECT_FALSE(fs::exists(home_ / ".config/Quillery"));
}

// Real faults, each in a mount namespace of its own: a new place that cannot be made keeps the
// old file where it was; an old place that cannot be emptied (a mount, so merged file by file)
// leaves the original behind its copy. Each line says why.
TEST_F(EarlierPlacesTest, WhatCannotMoveOrBeRemovedIsSaidWithTheReason) {
    write("Library/Logs/Quillery/helper.log", "old\n");
    // Made beforehand because the first case turns this folder read-only, and for that it has to
    // exist.
    fs::create_directories(home_ / ".local");
    const auto old = home_ / "Library/Logs/Quillery";
    const auto now = home_ / ".local/state/Quillery";
    struct Case {
        fs::path readOnly;
        std::vector<std::string> lines;
    };
    // With .local read-only nothing can be written at the new place, so one line reports the move
    // that failed. With the old folder read-only the copy succeeds and only the removal fails, so
    // a "Moved" line comes before the reason.
    const Case cases[] = {
        {home_ / ".local",
         {"Could not move " + (old / "helper.log").string() + " to " +
          (now / "helper.log").string() + ": Read-only file system"}},
        {old,
         {"Moved " + (old / "helper.log").string() + " to " + (now / "helper.log").string(),
          "Could not remove " + (old / "helper.log").string() +
              " once copied: Read-only file system"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.readOnly);
        // The lambda runs in a child, where a failed gtest check would not reach this process. The
        // result therefore travels as the status: 0 for the expected lines, 1 for others, which
        // are printed to stderr first.
        const int status = quillery::helper::testing::runIsolated([&] {
            if (!quillery::helper::testing::makeReadOnly(c.readOnly.c_str())) {
                return quillery::helper::testing::kNotIsolated;
            }
            const auto lines = moveFromEarlierPlaces(ProgramFolders::forLinux());
            if (lines == c.lines) {
                return 0;
            }
            for (const auto& line : lines) {
                std::fprintf(stderr, "said: %s\n", line.c_str());
            }
            return 1;
        });
        // Skipping returns from the whole test, so the remaining cases are not tried either.
        if (status == quillery::helper::testing::kNotIsolated) {
            GTEST_SKIP() << "namespaces are not allowed here";
        }
        EXPECT_EQ(status, 0);
        // Holds in both cases: the original was never moved in the first, and could not be removed
        // in the second.
        EXPECT_EQ(read("Library/Logs/Quillery/helper.log"), "old\n");
        // The child's mounts are its own, but its files are on the shared disk. A copy left here
        // would make a following case meet a file that exists already.
        fs::remove_all(home_ / ".local/state");
    }
}

}  // namespace
