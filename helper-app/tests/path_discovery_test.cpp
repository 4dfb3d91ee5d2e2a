/*
 * Checks how the login shell's PATH is asked for, cached in a file and reused. SHELL is pointed at
 * a script in a temporary home that adds a line to "ran" on each run, so the tests can tell a
 * cached answer from a fresh one by whether that file exists. They cover what counts as a usable
 * cache, which failures are reported, and that no odd cache file or endless output can hold the
 * caller up. SHELL belongs to the whole process, so the fixture puts its value back after each
 * test.
 */
#include "helper-app/Sources/path/path_discovery.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "foundation/files.h"
#include "foundation/json.h"
#include "foundation/uuid.h"
#include "helper-app/tests/temporary_home.h"

namespace fs = std::filesystem;
using foundation::Json;
namespace PathDiscovery = quillery::helper::PathDiscovery;
using quillery::helper::PathDiscoveryError;

namespace {

class PathDiscoveryTest : public ::testing::Test {
  protected:
    void SetUp() override { savedShell_ = getenv("SHELL") ? getenv("SHELL") : ""; }
    void TearDown() override { setenv("SHELL", savedShell_.c_str(), 1); }

    // A login shell whose body is the given script; it notes every run in "ran".
    void useShell(const std::string& body) {
        const auto shell = home_ / "shell";
        // The script notes its two arguments but does not run the command in them, so its output
        // is just what the body prints. The temporary stream closes at the end of the statement,
        // which matters because Linux refuses to execute a file still open for writing.
        std::ofstream(shell) << "#!/bin/sh\necho \"$1|$2\" >> \"" << (home_ / "ran").string()
                             << "\"\n"
                             << body << "\n";
        fs::permissions(shell, fs::perms::owner_all);
        setenv("SHELL", shell.c_str(), 1);
    }
    bool shellRan() const { return fs::exists(home_ / "ran"); }

    void writeCache(const Json& cache) {
        fs::create_directories(PathDiscovery::cacheFile().parent_path());
        std::ofstream(PathDiscovery::cacheFile()) << cache.dump(2);
    }
    // The cast drops fractions of a second, so ages are given in whole seconds.
    static std::string secondsAgo(double seconds) {
        return foundation::iso8601(
            std::chrono::system_clock::now() - std::chrono::seconds(static_cast<long>(seconds)),
            false);
    }

    quillery::helper::testing::TemporaryHome temporaryHome_;
    // Initialised from temporaryHome_, so it has to be declared after it.
    const fs::path home_ = temporaryHome_.path();
    std::string savedShell_;
};

TEST_F(PathDiscoveryTest, AsksTheLoginShellAndCachesItsTrimmedOutput) {
    // Only the ends of the whole output are trimmed: the blanks before /usr/local/bin follow a
    // line break inside it and stay, those after /usr/bin go. What the shell writes to stderr is
    // not part of the answer.
    useShell("echo 'Welcome back'\necho '  /usr/local/bin:/usr/bin  '\necho 'noise' >&2");
    EXPECT_EQ(PathDiscovery::loadOrDiscover(), "Welcome back\n  /usr/local/bin:/usr/bin");
    EXPECT_EQ(foundation::readFile(home_ / "ran"), "-ilc|echo $PATH\n");
    const auto cache = Json::parse(foundation::readFile(PathDiscovery::cacheFile()));
    EXPECT_EQ(cache["path"], "Welcome back\n  /usr/local/bin:/usr/bin");
    EXPECT_TRUE(foundation::parseISO8601(cache["discoveredAt"]));
    // The second call reads the cache.
    fs::remove(home_ / "ran");
    EXPECT_EQ(PathDiscovery::loadOrDiscover(), "Welcome back\n  /usr/local/bin:/usr/bin");
    EXPECT_FALSE(shellRan());
}

TEST_F(PathDiscoveryTest, AnEmptyOutputIsCachedToo) {
    // A shell that prints nothing and exits with 3 is not an error. Its empty answer is stored
    // like any other.
    useShell("exit 3");
    EXPECT_EQ(PathDiscovery::loadOrDiscover(), "");
    EXPECT_EQ(PathDiscovery::readCache()->path, "");
}

TEST_F(PathDiscoveryTest, ACacheIsUsedForSevenDays) {
    struct Case {
        Json cache;
        bool used;
    };
    // Seven days are 604800 seconds. The first age is 601200 and still good, the second is 604801
    // and too old. An unknown key does no harm, but a missing or unreadable time, or a path that
    // is not text, makes the shell run again.
    const Case cases[] = {
        {{{"path", "/cached"}, {"discoveredAt", secondsAgo(6 * 86400 + 23 * 3600)}}, true},
        {{{"path", "/cached"}, {"discoveredAt", secondsAgo(7 * 86400 + 1)}}, false},
        {{{"path", "/cached"}, {"discoveredAt", secondsAgo(60)}, {"extra", 1}}, true},
        {{{"path", "/cached"}}, false},
        {{{"path", "/cached"}, {"discoveredAt", "last tuesday"}}, false},
        {{{"path", 7}, {"discoveredAt", secondsAgo(60)}}, false},
    };
    for (const auto& c : cases) {
        // Each round clears the note and writes its own cache over the one that the round before
        // may have stored, so no result depends on an earlier case.
        fs::remove(home_ / "ran");
        writeCache(c.cache);
        useShell("echo /fresh");
        EXPECT_EQ(PathDiscovery::loadOrDiscover(), c.used ? "/cached" : "/fresh") << c.cache;
        EXPECT_EQ(shellRan(), !c.used) << c.cache;
    }
}

TEST_F(PathDiscoveryTest, FailuresNameTheirCauseAndCacheNothing) {
    // The bytes FF and FE occur in no valid UTF-8 text.
    useShell("printf '\\377\\376'");
    try {
        PathDiscovery::loadOrDiscover();
        FAIL() << "no error";
    } catch (const PathDiscoveryError& error) {
        EXPECT_STREQ(error.what(), "Non-UTF8 PATH output");
        EXPECT_EQ(error.code, 1);
    }
    // The script would take 30 seconds. Returning within 10 on a limit of 0.5 shows that the call
    // does not wait for the shell to end by itself.
    useShell("sleep 30");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(PathDiscovery::loadOrDiscover(0.5), PathDiscoveryError);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

    setenv("SHELL", (home_ / "no-such-shell").c_str(), 1);
    EXPECT_THROW(PathDiscovery::loadOrDiscover(), PathDiscoveryError);
    // Without SHELL the fallback is /bin/zsh. The check runs only where that is absent, since a
    // real zsh would answer and there would be no error to look at.
    unsetenv("SHELL");
    if (!fs::exists("/bin/zsh")) {
        try {
            PathDiscovery::discover();
            FAIL() << "ran a shell";
        } catch (const PathDiscoveryError& error) {
            EXPECT_NE(std::string(error.what()).find("/bin/zsh"), std::string::npos);
        }
    }
    // Stands at the end so that it covers all the failures above at once.
    EXPECT_FALSE(fs::exists(PathDiscovery::cacheFile()));
}

// A cache that is not a small regular file holding a shallow document is no cache: the shell is
// asked again, at once. In a child that SIGALRM ends, so a read that waits fails the test.
TEST_F(PathDiscoveryTest, ACacheInTheWayIsNeverWaitedForAndAskedAgain) {
    const auto cache = PathDiscovery::cacheFile();
    const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
    // In turn: a pipe without a writer, where a plain open for reading would block; a link to a
    // device that never ends; a file one byte over the limit; and a fresh entry with 200,000
    // nested arrays, which could exhaust the stack of a recursive parser.
    const std::function<void()> makes[] = {
        [&] { ASSERT_EQ(::mkfifo(cache.c_str(), 0600), 0); },
        [&] { fs::create_symlink("/dev/zero", cache); },
        [&] {
            std::ofstream(cache) << Json{{"path", "/cached"}, {"discoveredAt", secondsAgo(60)}};
            fs::resize_file(cache, PathDiscovery::kMaxCacheBytes + 1);
        },
        [&] {
            std::ofstream(cache) << R"({"path": "/cached", "discoveredAt": ")" << secondsAgo(60)
                                 << R"(", "deep": )" << deep << "}";
        },
    };
    // Prints ten million x before the real last line, so the run also tests the output limit. The
    // child accepts only a bounded answer that still ends in "xxx\n/fresh", which means the
    // beginning is what gets dropped.
    useShell("head -c 10000000 /dev/zero | tr '\\0' x; echo; echo /fresh");
    for (const auto& make : makes) {
        // Removes the whole folder, as the previous round's obstacle or a cache stored in its
        // place would get in the way of the next one.
        fs::remove_all(cache.parent_path());
        fs::create_directories(cache.parent_path());
        make();
        // A hanging read in this process would stop the whole test run. The child leaves through
        // _exit, so it does not go on into the remaining tests.
        const pid_t child = ::fork();
        if (child == 0) {
            ::alarm(10);
            const auto path = PathDiscovery::loadOrDiscover();
            ::_exit(path.size() <= PathDiscovery::kMaxShellOutputBytes &&
                            path.ends_with("xxx\n/fresh")
                        ? 0
                        : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child ended by the alarm has not exited normally, so a wait shows up here and a wrong
        // answer in the next check.
        EXPECT_TRUE(WIFEXITED(status)) << "the cache's read waited or ran out of memory";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "not the shell's answer, or not its end alone";
    }
}

}  // namespace
