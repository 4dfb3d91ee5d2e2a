/*
 * Drives the panel log against real files in a temporary home and checks its line format, its move
 * to a backup by size, and that lines from several threads do not mix. Each test calls write(),
 * then sync() before it reads a file, so no check depends on when a line reaches the disk.
 */
#include "helper-app/FinalCut/log/panel_log.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "foundation/files.h"
#include "helper-app/Sources/places/program_folders.h"
#include "helper-app/tests/temporary_home.h"
#include "platform/files/atomic_file.h"

namespace {

namespace fs = std::filesystem;
using quillery::fcp::PanelLogFile;

class PanelLogTest : public ::testing::Test {
  protected:
    quillery::helper::testing::TemporaryHome home_;
    // Must stay below home_: members are initialised in order, and this path is looked up from the
    // home folder that home_ puts in place.
    const fs::path file_ = quillery::helper::ProgramFolders::forThisPlatform().panelLog;
};

TEST_F(PanelLogTest, FirstLineCreatesTheFolderAndTheFile) {
    EXPECT_EQ(file_, home_.path() / ".local/state/Quillery/fcp-panel.log");
    PanelLogFile log(file_);
    EXPECT_FALSE(fs::exists(home_.path() / ".local"));
    log.write("info", "[FCP] panel page loaded");
    log.write("warn", "second");
    log.sync();
    const std::regex expected(
        "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z \\[info\\] \\[FCP\\] panel page "
        "loaded\n"
        "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z \\[warn\\] second\n");
    const auto text = foundation::readFile(log.file());
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(PanelLogTest, AFilePastTwoMebibytesMovesToTheBackupBeforeTheNextLine) {
    PanelLogFile log(file_);
    fs::create_directories(log.file().parent_path());
    // The old backup's text tells the two steps apart: still there after "kept", replaced after
    // "fresh".
    ASSERT_TRUE(platform::writeFileAtomically(log.backupFile(), "older backup\n"));
    // Exactly at the limit the file stays; one byte more and the next line starts a new file.
    ASSERT_TRUE(platform::writeFileAtomically(log.file(), std::string(2'097'152, 'a')));
    log.write("info", "kept");
    log.sync();
    ASSERT_GT(fs::file_size(log.file()), 2'097'152u);
    EXPECT_EQ(foundation::readFile(log.backupFile()), "older backup\n");

    log.write("info", "fresh");
    log.sync();
    const auto backup = foundation::readFile(log.backupFile());
    EXPECT_EQ(backup.substr(0, 2'097'152), std::string(2'097'152, 'a'));
    EXPECT_NE(backup.find("[info] kept\n"), std::string::npos);
    const auto fresh = foundation::readFile(log.file());
    EXPECT_NE(fresh.find(" [info] fresh\n"), std::string::npos);
    EXPECT_EQ(fresh.find("kept"), std::string::npos);
}

TEST_F(PanelLogTest, LinesFromManyThreadsStayWholeAcrossRotations) {
    // Four threads write 200 lines of 36 to 38 bytes, about 30,000 bytes in all, so the limit is
    // passed more than once.
    PanelLogFile log(file_, 10'000);  // several rotations
    std::vector<std::thread> writers;
    writers.reserve(4);
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&log, t] {
            for (int i = 0; i < 200; ++i) {
                log.write("log", std::string("t")
                                     .append(std::to_string(t))
                                     .append(" ")
                                     .append(std::to_string(i)));
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    log.sync();
    const auto text = foundation::readFile(log.file());
    const std::regex line("^\\S+ \\[log\\] t\\d \\d+$");
    size_t start = 0, count = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_TRUE(std::regex_match(text.substr(start, end - start), line));
        start = end + 1;
        ++count;
    }
    EXPECT_GT(count, 0u);
    // Size is checked before a line is added, so a file of exactly 10,000 bytes still takes one
    // more: 24 for the time, 7 for " [log] ", up to 6 for "t3 199" and the newline make 38, within
    // the 40 allowed.
    EXPECT_LE(fs::file_size(log.file()), 10'000u + 40);
}

}  // namespace
