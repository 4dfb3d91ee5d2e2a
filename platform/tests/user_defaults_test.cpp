/*
 * Exercises the settings store kept in a JSON file, using real files in a folder made for each
 * test. The fixture builds stores whose log lines and file reads it records, so the tests can
 * check how often something was logged or read as well as the values returned. Cases that might
 * hang or crash run in a child process. That child cannot report test failures to the parent, so
 * it counts them and hands the count back as its exit status.
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "foundation/uuid.h"
#include "platform/defaults/user_defaults.h"
#include "platform/files/atomic_file.h"
#include "platform/testing/read_only_mount.h"

namespace fs = std::filesystem;
using foundation::Json;

namespace {

// Stores made by defaults() call back into this object, so they must not outlive the test that
// made them.
class JsonFileUserDefaultsTest : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(dir_); }
    void TearDown() override { fs::remove_all(dir_); }

    platform::JsonFileUserDefaults defaults() {
        // Each call gives a new store with no memory of earlier ones, while the log and the read
        // count go on across all stores of a test.
        return platform::JsonFileUserDefaults(
            file_, [this](const std::string& line) { lines_.push_back(line); },
            [this](const fs::path& file, std::size_t maxBytes) {
                // Counted before the read, so a read that fails counts as well.
                ++reads_;
                return platform::readRegularFile(file, maxBytes);
            });
    }
    // A failed assertion here leaves only this helper; the test itself carries on with the failure
    // recorded.
    void write(const std::string& contents) {
        ASSERT_TRUE(platform::writeFileAtomically(file_, contents));
    }
    std::vector<fs::path> filesInDir() {
        std::vector<fs::path> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            names.push_back(entry.path().filename());
        }
        // Directory iteration has no set order, so the names are sorted to make them comparable.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Must stay declared before file_, which is built from it: members are initialised in order of
    // declaration.
    const fs::path dir_ = fs::temp_directory_path() / ("defaults-" + foundation::makeUUID());
    const fs::path file_ = dir_ / "quillery-helper.json";
    std::vector<std::string> lines_;
    int reads_ = 0;
};

TEST_F(JsonFileUserDefaultsTest, AbsentIsDistinctFromFalse) {
    write(R"({"off": false, "on": true, "zero": 0, "yes": "YES", "word": "maybe", "list": []})");
    auto store = defaults();
    struct Case {
        const char* key;
        std::optional<bool> expected;
    };
    // Only a missing key gives no value. A value that cannot be taken as a boolean, such as
    // "maybe" or a list, reads as false, and "YES" reads as true.
    for (const Case& c :
         {Case{"missing", std::nullopt}, Case{"off", false}, Case{"on", true}, Case{"zero", false},
          Case{"yes", true}, Case{"word", false}, Case{"list", false}}) {
        EXPECT_EQ(store.boolean(c.key), c.expected) << c.key;
    }
    EXPECT_EQ(store.text("word"), "maybe");
    // Text is not made from other types: the boolean true has no text.
    EXPECT_EQ(store.text("on"), std::nullopt);
    EXPECT_TRUE(lines_.empty());
}

TEST_F(JsonFileUserDefaultsTest, ReadsAfreshWhatAnotherProgramWrote) {
    // The store exists before the file does, and the same store must notice both its arrival and
    // its removal.
    auto store = defaults();
    EXPECT_EQ(store.boolean("QuilleryResolveAutoConnect"), std::nullopt);
    write(R"({"QuilleryResolveAutoConnect": false})");
    EXPECT_EQ(store.boolean("QuilleryResolveAutoConnect"), false);
    fs::remove(file_);
    EXPECT_EQ(store.boolean("QuilleryResolveAutoConnect"), std::nullopt);
}

TEST_F(JsonFileUserDefaultsTest, WritesKeepOtherKeysAndLeaveNoTemporaryFiles) {
    fs::remove_all(dir_);  // the folder is made on the first write
    auto store = defaults();
    ASSERT_TRUE(store.set("QuilleryResolvePanel", Json{{"x", 10}, {"y", 20}}));
    ASSERT_TRUE(store.set("QuilleryInspectable", true));
    ASSERT_TRUE(store.remove("QuilleryInspectable"));
    // Removing a key that was never there counts as success.
    ASSERT_TRUE(store.remove("never-set"));
    // Both sides are parsed, so spacing and the order of keys do not matter.
    EXPECT_EQ(Json::parse(foundation::readFile(file_)),
              Json::parse(R"({"QuilleryResolvePanel": {"x": 10, "y": 20}})"));
    EXPECT_EQ(filesInDir(), std::vector<fs::path>{"quillery-helper.json"});
}

TEST_F(JsonFileUserDefaultsTest, CorruptFileIsReadAsEmptyLoggedOnceAndKeptAside) {
    // Three ways to be corrupt: cut off in the middle, valid JSON that is not an object, and no
    // content at all.
    for (const std::string bad : {"{\"QuilleryResolvePlugin\": tru", "[true]", ""}) {
        SCOPED_TRACE(bad);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        lines_.clear();
        write(bad);
        auto store = defaults();
        EXPECT_EQ(store.boolean("QuilleryResolvePlugin"), std::nullopt);
        // The first read moved the file aside, so this one finds none and must not add a second
        // log line.
        EXPECT_EQ(store.boolean("QuilleryResolvePlugin"), std::nullopt);
        ASSERT_EQ(lines_.size(), 1u);
        EXPECT_NE(lines_[0].find("quillery-helper.json.corrupt-1"), std::string::npos) << lines_[0];
        // The kept copy holds the bad bytes unchanged, so its content can still be recovered by
        // hand.
        EXPECT_EQ(foundation::readFile(dir_ / "quillery-helper.json.corrupt-1"), bad);
        ASSERT_TRUE(store.set("QuilleryResolvePlugin", true));
        EXPECT_EQ(store.boolean("QuilleryResolvePlugin"), true);
    }
}

TEST_F(JsonFileUserDefaultsTest, ASecondCorruptionDoesNotReplaceTheFirstKeptCopy) {
    // Each defaults() is a fresh store that meets a corrupt file. The first takes the name
    // corrupt-1, so the second has to move on to corrupt-2.
    write("first");
    defaults().value("k");
    write("second");
    defaults().value("k");
    EXPECT_EQ(foundation::readFile(dir_ / "quillery-helper.json.corrupt-1"), "first");
    EXPECT_EQ(foundation::readFile(dir_ / "quillery-helper.json.corrupt-2"), "second");
}

TEST(JsonFileUserDefaults, OneFilePerProgramInTheConfigFolder) {
    const char* old = std::getenv("HOME");
    // Copied because the pointer from getenv may no longer be valid once setenv has changed the
    // variable.
    const std::string saved = old ? old : "";
    ::setenv("HOME", "/home/someone", 1);
    platform::JsonFileUserDefaults store("quillery-helper");
    EXPECT_EQ(store.file(), fs::path("/home/someone/.config/Quillery/quillery-helper.json"));
    ::setenv("HOME", saved.c_str(), 1);
}

TEST_F(JsonFileUserDefaultsTest, TheFileIsReadAgainOnlyWhenItChanged) {
    write(R"({"QuilleryResolveAutoConnect": false})");
    auto store = defaults();
    for (int poll = 0; poll < 100; ++poll) {
        ASSERT_EQ(store.boolean("QuilleryResolveAutoConnect"), false);
    }
    EXPECT_EQ(reads_, 1);
    // "false}" and "true }" are both six characters, so a check of the file's size alone would
    // miss this change.
    write(R"({"QuilleryResolveAutoConnect": true })");  // the same size
    EXPECT_EQ(store.boolean("QuilleryResolveAutoConnect"), true);
    EXPECT_EQ(reads_, 2);
    // The count goes from 2 to 3 across this write and the two lookups after it, so the second
    // lookup is served without reading again.
    ASSERT_TRUE(store.set("QuilleryInspectable", true));  // its own write is read back once
    EXPECT_EQ(store.boolean("QuilleryInspectable"), true);
    EXPECT_EQ(store.boolean("QuilleryResolveAutoConnect"), true);
    EXPECT_EQ(reads_, 3);
    fs::remove(file_);
    EXPECT_EQ(store.boolean("QuilleryResolveAutoConnect"), std::nullopt);
    // A missing file is noticed without calling the reader, so the count stays at 3.
    EXPECT_EQ(reads_, 3);
    EXPECT_TRUE(lines_.empty());
}

// Runs `body` in a child that SIGALRM ends after `seconds`, so a read that blocks or never ends
// shows as a failure rather than a hung test; the child's exit status is the number of failed
// expectations (a killed child counts as 101).
int inChildWithin(unsigned seconds, const std::function<int()>& body) {
    // The child works on a copy of the test's memory: what it adds to lines_ is lost to the
    // parent, but what it does to files stays. It leaves through _exit, so the fixture's cleanup
    // does not run in it and the folder is still there for the parent to inspect.
    pid_t child = ::fork();
    if (child == 0) {
        ::alarm(seconds);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // An exit status carries only 8 bits, which is ample for these small counts. A child ended by
    // SIGALRM or a crash did not exit normally and gives 101.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

// What stands in the file's place: a FIFO with no writer, a device that never ends, a folder, a
// file past the size limit. Each reads as empty at once, is logged once and is left as it is.
TEST_F(JsonFileUserDefaultsTest, AnythingButASmallRegularFileIsUnreadableAndLeftAlone) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* reason;
    };
    const Case cases[] = {
        {"fifo", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         "is not a regular file"},
        {"/dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); },
         "is not a regular file"},
        {"folder", [](const fs::path& file) { fs::create_directory(file); },
         "is not a regular file"},
        {"50 MB",
         [](const fs::path& file) {
             // Resizing extends the file to 52,428,800 bytes without writing them out, far past
             // the limit of 1,048,576.
             std::ofstream(file) << "{}";
             fs::resize_file(file, 50u << 20);
         },
         "is larger than 1048576 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        c.make(file_);
        // symlink_status does not follow links, so the /dev/zero row compares the link itself and
        // would notice if it had been replaced by a file.
        const auto kind = fs::symlink_status(file_).type();
        const int failures = inChildWithin(10, [&] {
            lines_.clear();
            auto store = defaults();
            // Each line below adds 1 when its expectation fails. The lookups must give no value
            // and the write must be refused, since writing would replace something the store could
            // not read.
            int failed = 0;
            failed += store.boolean("QuilleryResolveAutoConnect").has_value();
            failed += store.boolean("QuilleryResolveAutoConnect").has_value();
            failed += store.set("QuilleryResolveAutoConnect", false);
            failed += lines_.size() != 2;  // the unreadable file once, the refused write
            // The emptiness test comes first so that lines_[0] is not touched when nothing was
            // logged.
            failed += lines_.empty() ||
                      lines_[0] != "UserDefaults: cannot read " + file_.string() + ": " + c.reason;
            return failed;
        });
        EXPECT_EQ(failures, 0);
        EXPECT_EQ(fs::symlink_status(file_).type(), kind);
        EXPECT_FALSE(fs::exists(dir_ / "quillery-helper.json.corrupt-1"));
    }
}

TEST_F(JsonFileUserDefaultsTest, AFileNestedDeeperThanAnySettingsIsSetAsideAsCorrupt) {
    // The nesting takes about 400,000 bytes, below the 1,048,576 limit, so the file is rejected
    // for its depth and not its size. Running out of stack would kill only the child and show as
    // 101.
    const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
    write(R"({"QuilleryResolveAutoConnect": false, "deep": )" + deep + "}");
    const int failures = inChildWithin(10, [this] {
        auto store = defaults();
        return static_cast<int>(store.boolean("QuilleryResolveAutoConnect").has_value());
    });
    EXPECT_EQ(failures, 0);
    // The child did the move, but the file system is shared, so the parent sees the result.
    EXPECT_FALSE(fs::exists(file_));
    EXPECT_TRUE(fs::exists(dir_ / "quillery-helper.json.corrupt-1"));
}

TEST_F(JsonFileUserDefaultsTest, ACorruptFileThatCannotBeMovedAsideIsNeverOverwritten) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root for a private mount namespace";
    }
    write("{not json");
    // On a read-only mount the corrupt file cannot be renamed. The store then has to refuse the
    // write, because the original is the only copy of those bytes.
    const int failures = platform::testing::inReadOnlyMount(dir_, [this] {
        auto store = defaults();
        int failed = 0;
        failed += store.boolean("k").has_value();
        failed += store.boolean("k").has_value();
        failed += store.set("k", true);
        // one line for the unmovable file, with its reason, one for the refused write
        failed += lines_.size() != 2;
        failed += lines_.empty() || !lines_[0].ends_with(": Read-only file system");
        return failed;
    });
    // Root is expected to be able to make the mount, so failing to get one is an error here and
    // not a reason to skip.
    ASSERT_NE(failures, platform::testing::kNoReadOnlyMount) << "no read-only mount here";
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(foundation::readFile(file_), "{not json");
}

// Beside a name as long as a name can be, no name for the kept copy can even be looked at: the
// move aside fails with that reason, and the search for a free name ends.
TEST_F(JsonFileUserDefaultsTest, ACorruptFileWithNoRoomForTheAsideNameIsReadAsUnreadable) {
    // NAME_MAX is 255 on Linux, and adding ".corrupt-1" would make 265 characters, more than the
    // file system accepts. A search that took every error for "name in use" would go on for ever,
    // hence the time limit on the child.
    const auto file = dir_ / std::string(NAME_MAX, 'q');
    std::ofstream(file) << "{not json";
    const int failures = inChildWithin(10, [&] {
        // Built directly, since defaults() is tied to file_; this one uses the store's own reader.
        platform::JsonFileUserDefaults store(
            file, [this](const std::string& line) { lines_.push_back(line); });
        // Adds up three failures: a value was returned, the log does not hold exactly one line, or
        // that line lacks the expected reason.
        return int{store.boolean("k").has_value()} + int{lines_.size() != 1} +
               int{lines_.empty() ||
                   !lines_[0].ends_with("could not be moved aside: File name too long")};
    });
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(foundation::readFile(file), "{not json");
}

}  // namespace
