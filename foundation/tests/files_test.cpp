/*
 * Exercises reading, removal and UUID making, the first two on real files. Each FilesTest case
 * gets a folder of its own under the system's temporary directory, made in SetUp and deleted with
 * its contents in TearDown, so cases share nothing. The MakeUUID case needs no folder.
 */
#include "foundation/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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

TEST_F(FilesTest, ReadingGivesEveryByteIncludingNulsAndCarriageReturns) {
    // The explicit length of 7 keeps what follows the NUL; built from the literal alone, the
    // string would end after "a".
    const std::string bytes("a\0b\r\nc\xff", 7);
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before readFile opens the file.
    std::ofstream(dir_ / "bytes", std::ios::binary) << bytes;
    EXPECT_EQ(foundation::readFile(dir_ / "bytes"), bytes);
}

TEST_F(FilesTest, ReadingAMissingFileThrowsNamingIt) {
    try {
        foundation::readFile(dir_ / "absent.json");
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("absent.json"), std::string::npos);
    }
}

TEST_F(FilesTest, RemovingQuietlyTakesAFileAndIgnoresOneThatIsNotThere) {
    std::ofstream(dir_ / "file") << "x";
    EXPECT_FALSE(foundation::removeQuietly(dir_ / "file"));
    EXPECT_FALSE(fs::exists(dir_ / "file"));
    EXPECT_FALSE(foundation::removeQuietly(dir_ / "file"));
    EXPECT_FALSE(foundation::removeQuietly(dir_ / "missing" / "file"));
}

// A folder with something in it is there and stays: why comes back.
TEST_F(FilesTest, RemovingQuietlySaysWhyWhatIsThereStays) {
    fs::create_directories(dir_ / "folder");
    std::ofstream(dir_ / "folder" / "file") << "x";
    EXPECT_EQ(foundation::removeQuietly(dir_ / "folder"), std::errc::directory_not_empty);
    EXPECT_TRUE(fs::exists(dir_ / "folder" / "file"));
}

TEST(MakeUUID, IsCanonicalUpperCaseAndFresh) {
    auto a = foundation::makeUUID();
    EXPECT_EQ(a.size(), 36u);
    // Eight digits, a hyphen, four digits and a hyphen come before index 14, the version digit.
    EXPECT_EQ(a[14], '4');
    EXPECT_EQ(a.find_first_of("abcdef"), std::string::npos);
    EXPECT_NE(a, foundation::makeUUID());
}

}  // namespace
