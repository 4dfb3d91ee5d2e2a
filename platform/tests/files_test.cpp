/*
 * Checks the file helpers against a real file system: atomic writes, writes through a pipe,
 * bounded reads, appends, private folders and the folders named by environment variables. Most
 * tests work inside a scratch folder and look at both the reported result and what is left on
 * disk. Cases that could block use FIFOs and devices, and the append test moves its calls into a
 * child process with a time limit. The environment tests change variables of the whole process and
 * restore them when a scope ends.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <system_error>

#include "foundation/files.h"
#include "platform/files/append_only_file.h"
#include "platform/files/atomic_file.h"
#include "platform/files/bounded_read.h"
#include "platform/files/descriptor_writes.h"
#include "platform/files/folders.h"
#include "platform/process/current_process.h"
#include "platform/testing/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

class FilesTest : public ::testing::Test {
  protected:
    platform::testing::ScratchFolder scratch_{"files-test-"};
    // Refers to the path inside scratch_, so scratch_ has to be declared before it.
    const fs::path& dir_ = scratch_.path();
};

TEST_F(FilesTest, AtomicWriteReplacesTheWholeFileAndLeavesNoSibling) {
    auto target = dir_ / "env.json";
    // The first contents are 28 characters long, so writing 3 over them in place would leave a
    // visible tail.
    ASSERT_TRUE(platform::writeFileAtomically(target, "old contents that are longer"));
    ASSERT_TRUE(platform::writeFileAtomically(target, "new"));
    EXPECT_EQ(foundation::readFile(target), "new");
    // One entry is the target itself; a leftover temporary file would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// errno says why, even after the temporary sibling is cleared away.
TEST_F(FilesTest, AtomicWriteIntoAMissingFolderFails) {
    // Cleared so that the value checked below cannot be left over from an earlier call.
    errno = 0;
    EXPECT_FALSE(platform::writeFileAtomically(dir_ / "missing" / "file", "x"));
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(FilesTest, AtomicWriteOverAFolderFailsAndLeavesNoSibling) {
    fs::create_directory(dir_ / "taken");
    errno = 0;
    EXPECT_FALSE(platform::writeFileAtomically(dir_ / "taken", "x"));
    // A file cannot be renamed over a folder, and that reason must survive the clean-up.
    EXPECT_EQ(errno, EISDIR);
    EXPECT_TRUE(fs::is_directory(dir_ / "taken"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// The folder is made when missing; when it cannot be, its reason is the one returned, not the
// missing folder the write would find.
TEST_F(FilesTest, AtomicWriteInItsFolderMakesTheFolderOrSaysWhyNot) {
    // A plain file where the path needs a folder, so nothing can be created beneath it.
    std::ofstream(dir_ / "plain") << "a file";
    struct Case {
        fs::path file;
        std::errc error;  // none: written
    };
    // The order matters: the first case creates the folder `new`, which the third then tries to
    // write over as a file.
    const Case cases[] = {
        {dir_ / "new/deeper/env.json", std::errc{}},
        {dir_ / "plain/deeper/env.json", std::errc::not_a_directory},
        {dir_ / "new", std::errc::is_a_directory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto error = platform::writeFileAtomicallyInItsFolder(c.file, "x");
        EXPECT_EQ(error.value(), static_cast<int>(c.error)) << error.message();
        // The file is read only when no error came back. Both sides must agree: true for the
        // written case, false for the two refused ones.
        EXPECT_EQ(!error && foundation::readFile(c.file) == "x", c.error == std::errc{});
    }
}

// More than a pipe holds, so the writes come back short while the reader drains it.
TEST(WriteAll, DeliversEveryByteThroughAPipeThatFillsUp) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::string bytes(1 << 20, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The pattern repeats every 251 bytes, which does not divide the 4096-byte buffer, so a
        // lost or doubled block would shift the rest and show.
        bytes[i] = static_cast<char>(i * 7 % 251);
    }
    // The reader needs its own thread: with nobody draining the pipe, writing a mebibyte into it
    // would block for good.
    auto received = std::async(std::launch::async, [reader = ends[0]] {
        std::string all;
        char buffer[4096];
        for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) {
            all.append(buffer, static_cast<size_t>(n));
        }
        return all;
    });
    EXPECT_TRUE(platform::writeAll(ends[1], bytes));
    ::close(ends[1]);
    // The read loop ends when the write end is closed, so closing it has to come before this wait.
    EXPECT_EQ(received.get(), bytes);
    ::close(ends[0]);
}

// Sets one environment variable for a scope, and puts the earlier value back.
class ScopedVariable {
  public:
    // The earlier value is saved in the initialiser list, before the body overwrites it.
    ScopedVariable(const std::string& name, const std::optional<std::string>& value)
        : name_(name), saved_(platform::environmentVariable(name)) {
        set(value);
    }
    ~ScopedVariable() { set(saved_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    // No value removes the variable, while an empty string sets it to empty; the fallback test
    // needs both states.
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    std::string name_;
    std::optional<std::string> saved_;
};

TEST(UserFolders, FollowTheirVariablesAndFallBackWhenUnsetOrEmpty) {
    {
        ScopedVariable tmp("TMPDIR", "/var/tmp");
        ScopedVariable home("HOME", "/home/someone");
        EXPECT_EQ(platform::temporaryDirectory(), fs::path("/var/tmp"));
        EXPECT_EQ(platform::homeDirectory(), fs::path("/home/someone"));
    }
    // Both forms of absence must lead to the same fallback, first the empty value and then the
    // unset one.
    for (const std::optional<std::string>& absent :
         {std::optional<std::string>(""), std::optional<std::string>()}) {
        ScopedVariable tmp("TMPDIR", absent);
        ScopedVariable home("HOME", absent);
        EXPECT_EQ(platform::temporaryDirectory(), fs::path("/tmp"));
        // The password database's entry for this user: root's under CI, someone's own elsewhere.
        const auto fallback = platform::homeDirectory();
        EXPECT_TRUE(fallback.is_absolute()) << fallback;
        EXPECT_NE(fallback, fs::path("/home/someone"));
    }
}

TEST_F(FilesTest, APrivateFolderIsForItsOwnerOnlyAndMustBeNew) {
    const auto folder = dir_ / "private";
    ASSERT_FALSE(platform::createPrivateFolder(folder));
    struct stat status {};
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // A folder already there is refused even though this very call made it, so a caller never
    // takes over an existing one.
    EXPECT_EQ(platform::createPrivateFolder(folder), std::errc::file_exists);
    EXPECT_EQ(platform::createPrivateFolder(dir_ / "missing" / "private"),
              std::errc::no_such_file_or_directory);
}

}  // namespace

namespace {

TEST_F(FilesTest, BoundedReadRefusesWhatIsNotASmallRegularFileWithoutBlocking) {
    using Outcome = platform::BoundedRead::Outcome;
    std::ofstream(dir_ / "small") << "12345";
    // Nobody writes to this FIFO, so an ordinary open for reading would wait.
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    // This device never reaches an end, so reading until one would not return.
    fs::create_symlink("/dev/zero", dir_ / "zero");
    fs::create_symlink(dir_ / "small", dir_ / "link");
    struct Case {
        const char* name;
        std::size_t limit;
        Outcome outcome;
    };
    // The limit is inclusive: five bytes pass with 5 and are too large with 4. A link is judged by
    // what it points to, so one is read and the other refused.
    const Case cases[] = {
        {"small", 5, Outcome::read},         {"link", 5, Outcome::read},
        {"small", 4, Outcome::tooLarge},     {"fifo", 1024, Outcome::notRegular},
        {"zero", 1024, Outcome::notRegular}, {"missing", 1024, Outcome::missing},
        {".", 1024, Outcome::notRegular},
    };
    for (const auto& c : cases) {
        const auto read = platform::readRegularFile(dir_ / c.name, c.limit);
        EXPECT_EQ(read.outcome, c.outcome) << c.name << ": " << read.reason;
        EXPECT_EQ(read.contents, c.outcome == Outcome::read ? "12345" : "") << c.name;
    }
}

// A log's place taken by a FIFO without a reader (whose open would wait for one), a FIFO with a
// reader, a device or a folder: the append fails at once and writes nothing into any of them.
TEST_F(FilesTest, AppendsGoOnlyIntoRegularFilesAndNeverWait) {
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir_ / "read fifo").c_str(), 0600), 0);
    // Opening without blocking succeeds although there is no writer yet. It must precede the
    // appends, so that this FIFO has a reader when they try it.
    const int reader = ::open((dir_ / "read fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    fs::create_symlink("/dev/null", dir_ / "null");
    fs::create_directory(dir_ / "folder");
    // In a child that SIGALRM ends, so an append that waits fails the test instead of hanging it.
    const pid_t child = ::fork();
    // The child leaves through _exit, which skips destructors, so it does not remove the scratch
    // folder the parent still uses.
    if (child == 0) {
        ::alarm(10);
        // Each append that reports success adds one, so the exit status is the number of wrong
        // successes, 0 to 4.
        int appended = 0;
        for (const char* name : {"fifo", "read fifo", "null", "folder"}) {
            appended += platform::appendToFile(dir_ / name, "line\n");
        }
        ::_exit(appended);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Death by SIGALRM is not a normal exit, so this is where a blocked append shows.
    ASSERT_TRUE(WIFEXITED(status)) << "an append waited";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "appends that went into something not a regular file";
    char buffer[16];
    // With no data the read gives 0 or -1 at once, since the descriptor does not block; a positive
    // count would be a delivered line.
    EXPECT_LE(::read(reader, buffer, sizeof buffer), 0) << "the FIFO's reader got a line";
    ::close(reader);

    // The first append creates the log and the second adds to its end.
    EXPECT_TRUE(platform::appendToFile(dir_ / "log", "one\n"));
    EXPECT_TRUE(platform::appendToFile(dir_ / "log", "two\n"));
    EXPECT_EQ(foundation::readFile(dir_ / "log"), "one\ntwo\n");
}

}  // namespace
