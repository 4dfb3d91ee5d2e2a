#include "helper-app/Sources/path/path_discovery.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "foundation/files.h"
#include "foundation/json.h"
#include "foundation/uuid.h"
#include "helper-app/tests/temporary_home.h"

namespace fs = std::filesystem;
using foundation::Json;
using quillery::helper::PathDiscovery;
using quillery::helper::PathDiscoveryError;

namespace {

class PathDiscoveryTest : public ::testing::Test {
  protected:
    void SetUp() override { savedShell_ = getenv("SHELL") ? getenv("SHELL") : ""; }
    void TearDown() override { setenv("SHELL", savedShell_.c_str(), 1); }

    // A login shell whose body is the given script; it notes every run in "ran".
    void useShell(const std::string& body) {
        const auto shell = home_ / "shell";
        std::ofstream(shell) << "#!/bin/sh\necho \"$1|$2\" >> \"" << (home_ / "ran").string()
                             << "\"\n"
                             << body << "\n";
        fs::permissions(shell, fs::perms::owner_all);
        setenv("SHELL", shell.c_str(), 1);
    }
    bool shellRan() const { return fs::exists(home_ / "ran"); }

    void writeCache(const Json& cache) {
        fs::create_directories(PathDiscovery::cacheURL().parent_path());
        std::ofstream(PathDiscovery::cacheURL()) << cache.dump(2);
    }
    static std::string secondsAgo(double seconds) {
        return foundation::iso8601(
            std::chrono::system_clock::now() - std::chrono::seconds(static_cast<long>(seconds)),
            false);
    }

    quillery::helper::testing::TemporaryHome temporaryHome_;
    const fs::path home_ = temporaryHome_.path();
    std::string savedShell_;
};

TEST_F(PathDiscoveryTest, AsksTheLoginShellAndCachesItsTrimmedOutput) {
    useShell("echo 'Welcome back'\necho '  /usr/local/bin:/usr/bin  '\necho 'noise' >&2");
    EXPECT_EQ(PathDiscovery::loadOrDiscover(), "Welcome back\n  /usr/local/bin:/usr/bin");
    EXPECT_EQ(foundation::readFile(home_ / "ran"), "-ilc|echo $PATH\n");
    const auto cache = Json::parse(foundation::readFile(PathDiscovery::cacheURL()));
    EXPECT_EQ(cache["path"], "Welcome back\n  /usr/local/bin:/usr/bin");
    EXPECT_TRUE(foundation::parseISO8601(cache["discoveredAt"]));
    // The second call reads the cache.
    fs::remove(home_ / "ran");
    EXPECT_EQ(PathDiscovery::loadOrDiscover(), "Welcome back\n  /usr/local/bin:/usr/bin");
    EXPECT_FALSE(shellRan());
}

TEST_F(PathDiscoveryTest, AnEmptyOutputIsCachedToo) {
    useShell("exit 3");
    EXPECT_EQ(PathDiscovery::loadOrDiscover(), "");
    EXPECT_EQ(PathDiscovery::readCache()->path, "");
}

TEST_F(PathDiscoveryTest, ACacheIsUsedForSevenDays) {
    struct Case {
        Json cache;
        bool used;
    };
    const Case cases[] = {
        {{{"path", "/cached"}, {"discoveredAt", secondsAgo(6 * 86400 + 23 * 3600)}}, true},
        {{{"path", "/cached"}, {"discoveredAt", secondsAgo(7 * 86400 + 1)}}, false},
        {{{"path", "/cached"}, {"discoveredAt", secondsAgo(60)}, {"extra", 1}}, true},
        {{{"path", "/cached"}}, false},
        {{{"path", "/cached"}, {"discoveredAt", "last tuesday"}}, false},
        {{{"path", 7}, {"discoveredAt", secondsAgo(60)}}, false},
    };
    for (const auto& c : cases) {
        fs::remove(home_ / "ran");
        writeCache(c.cache);
        useShell("echo /fresh");
        EXPECT_EQ(PathDiscovery::loadOrDiscover(), c.used ? "/cached" : "/fresh") << c.cache;
        EXPECT_EQ(shellRan(), !c.used) << c.cache;
    }
}

TEST_F(PathDiscoveryTest, FailuresNameTheirCauseAndCacheNothing) {
    useShell("printf '\\377\\376'");
    try {
        PathDiscovery::loadOrDiscover();
        FAIL() << "no error";
    } catch (const PathDiscoveryError& error) {
        EXPECT_STREQ(error.what(), "Non-UTF8 PATH output");
        EXPECT_EQ(error.code, 1);
    }
    useShell("sleep 30");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(PathDiscovery::loadOrDiscover(0.5), PathDiscoveryError);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

    setenv("SHELL", (home_ / "no-such-shell").c_str(), 1);
    EXPECT_THROW(PathDiscovery::loadOrDiscover(), PathDiscoveryError);
    unsetenv("SHELL");
    if (!fs::exists("/bin/zsh")) {
        try {
            PathDiscovery::discover();
            FAIL() << "ran a shell";
        } catch (const PathDiscoveryError& error) {
            EXPECT_NE(std::string(error.what()).find("/bin/zsh"), std::string::npos);
        }
    }
    EXPECT_FALSE(fs::exists(PathDiscovery::cacheURL()));
}

}  // namespace
