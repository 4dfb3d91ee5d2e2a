/*
 * Checks a size-limited log through the files it leaves under a temporary home folder. write()
 * puts a time stamp before the message and ends the line, while writeBytes() stores the text as it
 * is, which lets the rotation tests count exact bytes. Each test calls sync() after its writes and
 * before it looks at the disk.
 */
#include "helper-app/Sources/logging/log_rotator.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "foundation/files.h"
#include "foundation/uuid.h"
#include "helper-app/tests/temporary_home.h"

namespace fs = std::filesystem;
using quillery::helper::LogRotator;

namespace {

class LogRotatorTest : public ::testing::Test {
  protected:
    // A file that does not exist reads as empty here, so a test that must tell the two apart asks
    // fs::exists itself.
    static std::string contents(const fs::path& file) {
        return fs::exists(file) ? foundation::readFile(file) : "";
    }
    // Must stay declared before home_, which is initialised from it.
    quillery::helper::testing::TemporaryHome temporaryHome_;
    const fs::path home_ = temporaryHome_.path();
};

TEST_F(LogRotatorTest, WritesOneTimestampedLinePerMessage) {
    LogRotator log("helper.log");
    EXPECT_EQ(log.fileURL(), home_ / ".local/state/Quillery/helper.log");
    log.write("x");
    log.write("y\n");
    log.write("two\nlines");
    log.sync();
    // The pattern must match the whole file. The newline that "y" brings is not doubled, and the
    // one inside "two\nlines" stays without a second time stamp.
    const std::regex expected(
        "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z x\n"
        "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z y\n"
        "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z two\nlines\n");
    EXPECT_TRUE(std::regex_match(contents(log.fileURL()), expected)) << contents(log.fileURL());
}

TEST_F(LogRotatorTest, ConcurrentWritersLoseAndSplitNothing) {
    constexpr int kThreads = 8, kLines = 2000;
    LogRotator log("server.log", 400'000);  // about 1 MB in all: two or three rotations
    std::vector<std::thread> writers;
    writers.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it; log can be a reference
        // because every thread is joined before it goes away.
        writers.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i) {
                log.writeBytes("thread " + std::to_string(t) + " line " + std::to_string(i) +
                               std::string(40, '.') + "\n");
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    log.sync();
    EXPECT_FALSE(fs::exists(log.rotatedURL(3)));  // nothing pushed past the third generation
    ASSERT_TRUE(fs::exists(log.rotatedURL(2)));
    std::string all;
    // Oldest generation first, so the joined text is in the order of writing and the per-thread
    // check below can run across file borders.
    for (const auto& file : {log.rotatedURL(2), log.rotatedURL(1), log.fileURL()}) {
        const auto text = contents(file);
        ASSERT_TRUE(text.empty() || text.back() == '\n') << file;  // no line split across files
        all += text;
    }
    std::vector<int> next(kThreads, 0);
    std::istringstream lines(all);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
        // The 40 dots must be the last thing on the line, so a line cut short or run into another
        // one fails.
        ASSERT_EQ(line.size(), line.find('.') + 40) << line;
        // Each thread's numbers must come as 0, 1, 2 and so on: a lost, repeated or reordered line
        // breaks the count at that spot.
        ASSERT_EQ(i, next[static_cast<size_t>(t)]++) << "thread " << t;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(LogRotatorTest, RotatesOnlyPastTheThresholdAndKeepsAHugeWriteWhole) {
    LogRotator log("helper.log", 1000);
    log.writeBytes(std::string(1000, 'a'));
    log.sync();
    EXPECT_EQ(fs::file_size(log.fileURL()), 1000u);  // exactly the threshold: kept
    // This byte makes 1,001, past the limit of 1,000. The file is moved away after the write that
    // crosses the limit, not before the next one, so no current file is left.
    log.writeBytes("b");
    log.sync();
    EXPECT_FALSE(fs::exists(log.fileURL()));
    EXPECT_EQ(fs::file_size(log.rotatedURL(1)), 1001u);

    LogRotator big("big.log");
    big.writeBytes(std::string(size_t{20} * 1024 * 1024, 'z'));
    big.sync();
    EXPECT_EQ(fs::file_size(big.rotatedURL(1)), 20u * 1024 * 1024);
    big.writeBytes("next\n");
    big.sync();
    EXPECT_EQ(contents(big.fileURL()), "next\n");
}

TEST_F(LogRotatorTest, ARotationMovesEveryGenerationUpAndDropsTheOldest) {
    LogRotator log("helper.log", 10);
    // Every message is 17 or 18 bytes against a limit of 10, so each one causes a rotation. After
    // four of them "oldest" has been pushed past generation 3 and is gone.
    for (const char* generation : {"oldest\n", "third\n", "second\n", "first\n"}) {
        log.writeBytes(std::string(generation) + std::string(10, '-') + "\n");
        log.sync();
    }
    EXPECT_TRUE(contents(log.rotatedURL(3)).starts_with("third"));
    EXPECT_TRUE(contents(log.rotatedURL(2)).starts_with("second"));
    EXPECT_TRUE(contents(log.rotatedURL(1)).starts_with("first"));
}

TEST_F(LogRotatorTest, AMissingFolderFailsSilentlyUntilItIsBack) {
    LogRotator log("helper.log");
    fs::remove_all(log.fileURL().parent_path());
    log.write("lost");
    log.sync();
    EXPECT_FALSE(fs::exists(log.fileURL()));
    // The same LogRotator must work again once the folder exists, without bringing back the
    // message written in between.
    fs::create_directories(log.fileURL().parent_path());
    log.write("kept");
    log.sync();
    EXPECT_NE(contents(log.fileURL()).find(" kept\n"), std::string::npos);
    EXPECT_EQ(contents(log.fileURL()).find("lost"), std::string::npos);
}

}  // namespace
