/*
 * Exercises replaceFolder, which puts a staged folder in the place of a target folder. The tests
 * build both folders under one temporary root, make the call, and check what is then found at
 * either path. One case runs in a child process with a read-only mount, to see what is reported
 * when the old folder cannot be deleted.
 */
#include "platform/files/file_exchange.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "foundation/files.h"
#include "foundation/uuid.h"
#include "platform/testing/read_only_mount.h"

namespace {

namespace fs = std::filesystem;

class ReplaceFolder : public ::testing::Test {
  protected:
    void TearDown() override { fs::remove_all(root_); }
    static void write(const fs::path& file, const std::string& contents) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << contents;
    }
    // Declared first because the two paths below are built from it. Both are siblings under it, so
    // a rename between them stays within one file system.
    const fs::path root_ = fs::temp_directory_path() / ("exchange-" + foundation::makeUUID());
    const fs::path staged_ = root_ / ".plugin.staging";
    const fs::path target_ = root_ / "plugin";
};

TEST_F(ReplaceFolder, MovesANewFolderInWhereThereWasNone) {
    write(staged_ / "main.js", "new");
    // The result is an error, so false means success.
    EXPECT_FALSE(platform::replaceFolder(staged_, target_));
    EXPECT_EQ(foundation::readFile(target_ / "main.js"), "new");
    EXPECT_FALSE(fs::exists(staged_));
}

TEST_F(ReplaceFolder, SwapsANewFolderInAndRemovesTheOldOne) {
    write(target_ / "main.js", "old");
    write(target_ / "old-only.js", "old");
    write(staged_ / "main.js", "newer");
    EXPECT_FALSE(platform::replaceFolder(staged_, target_));
    EXPECT_EQ(foundation::readFile(target_ / "main.js"), "newer");
    // Copying the new files over the old folder would have left this one behind.
    EXPECT_FALSE(fs::exists(target_ / "old-only.js"));
    EXPECT_FALSE(fs::exists(staged_)) << "the old folder is removed from the staging place";
}

// The old folder holds a read-only mount, so once swapped out it cannot be removed: the new
// folder is in place all the same and the reason comes back.
TEST_F(ReplaceFolder, AnOldFolderThatCannotBeRemovedIsSaidSoWithTheNewOneInPlace) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root for a private mount namespace";
    }
    write(target_ / "locked/old.js", "old");
    write(staged_ / "main.js", "newer");
    // The body runs in a forked child, whose failed expectations would not reach this process. It
    // returns the number of failed checks instead, 0 to 3, clear of the helper's own codes. The
    // old folder is looked for at the staging path, where the swap put it.
    const int failures = platform::testing::inReadOnlyMount(target_ / "locked", [this] {
        const auto oldLeft = platform::replaceFolder(staged_, target_);
        return int{oldLeft != std::errc::read_only_file_system} +
               int{foundation::readFile(target_ / "main.js") != "newer"} +
               int{!fs::exists(staged_ / "locked/old.js")};
    });
    ASSERT_NE(failures, platform::testing::kNoReadOnlyMount) << "no read-only mount here";
    EXPECT_EQ(failures, 0);
}

}  // namespace
