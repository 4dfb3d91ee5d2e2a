#include "foundation/files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "foundation/uuid.h"

namespace fs = std::filesystem;

namespace {

class FilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("files-test-" + foundation::makeUUID());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(FilesTest, AtomicWriteReplacesTheWholeFileAndLeavesNoSibling) {
    auto target = dir_ / "env.json";
    ASSERT_TRUE(foundation::writeFileAtomically(target, "old contents that are longer"));
    ASSERT_TRUE(foundation::writeFileAtomically(target, "new"));
    EXPECT_EQ(foundation::readFile(target), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(FilesTest, AtomicWriteIntoAMissingFolderFails) {
    EXPECT_FALSE(foundation::writeFileAtomically(dir_ / "missing" / "file", "x"));
}

TEST_F(FilesTest, ReadingAMissingFileThrowsNamingIt) {
    try {
        foundation::readFile(dir_ / "absent.json");
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("absent.json"), std::string::npos);
    }
}

TEST(TemporaryDirectory, FollowsTmpdirAndFallsBackToTmp) {
    const char* saved = getenv("TMPDIR");
    std::string savedValue = saved ? saved : "";
    setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_EQ(foundation::temporaryDirectory(), fs::path("/var/tmp"));
    setenv("TMPDIR", "", 1);
    EXPECT_EQ(foundation::temporaryDirectory(), fs::path("/tmp"));
    if (saved) {
        setenv("TMPDIR", savedValue.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

TEST(MakeUUID, IsCanonicalUpperCaseAndFresh) {
    auto a = foundation::makeUUID();
    EXPECT_EQ(a.size(), 36u);
    EXPECT_EQ(a[14], '4');
    EXPECT_EQ(a.find_first_of("abcdef"), std::string::npos);
    EXPECT_NE(a, foundation::makeUUID());
}

}  // namespace
