/*
 * Checks that a temporary folder goes with its contents, both on request and when its object is
 * destroyed, and that a failed removal is reported and can be tried again.
 */
#include "platform/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/read_only_mount.h"

namespace fs = std::filesystem;

namespace {

TEST(TemporaryFolder, IsRemovedWithEverythingInItOnRequestOrWhenItGoes) {
    for (const bool onRequest : {true, false}) {
        fs::path path;
        {
            platform::TemporaryFolder folder("quillery-test-");
            path = folder.path();
            fs::create_directory(path / "inner");
            std::ofstream(path / "inner" / "file") << "x";
            if (onRequest) {
                // The result is an error code, so false means success. The destructor then runs on
                // a folder already gone.
                EXPECT_FALSE(folder.remove());
                EXPECT_FALSE(fs::exists(path));
            }
        }
        EXPECT_FALSE(fs::exists(path)) << onRequest;
    }
}

// A folder that cannot be removed says why, and is still there to be removed later.
TEST(TemporaryFolder, AFolderThatCannotBeRemovedSaysWhy) {
    platform::TemporaryFolder folder("quillery-test-");
    std::ofstream(folder.path() / "file") << "x";
    // The lambda's result comes back as the status: 0 only when removal failed for the read-only
    // mount. Outside that mount the second removal succeeds.
    const int status = platform::testing::inReadOnlyMount(folder.path(), [&] {
        const auto error = folder.remove();
        return error == std::errc::read_only_file_system ? 0 : 1;
    });
    if (status == platform::testing::kNoReadOnlyMount) {
        GTEST_SKIP() << "mount namespaces are not allowed here";
    }
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(fs::exists(folder.path() / "file"));
    EXPECT_FALSE(folder.remove());
    EXPECT_FALSE(fs::exists(folder.path()));
}

}  // namespace
