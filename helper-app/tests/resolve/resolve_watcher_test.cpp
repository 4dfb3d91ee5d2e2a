/*
 * These tests drive a resolve watcher through the fixture's fakes: the workspace launches or quits
 * Resolve, the virtual queue fires the poll timer, and the HTTP client holds each request until
 * the test answers it. An answer travels from the client over the main queue into the watcher, and
 * an applied registry ends up in `published_` and as a bridge line in the log. Requests never
 * overlap, so a test answers the one in flight before it advances the clock to get another. The
 * last tests check the change key, the auto-connect default and the installation check without any
 * polling.
 */
#include "helper-app/Sources/resolve/resolve_watcher.h"

#include <gtest/gtest.h>

#include "helper-app/tests/resolve/resolve_test_support.h"
#include "platform/files/atomic_file.h"

namespace fs = std::filesystem;
using foundation::Json;
using quillery::helper::EditorPlaces;
using quillery::helper::ResolveWatcher;

namespace {

class ResolveWatcherTest : public quillery::helper::testing::ResolveTestBase {
  protected:
    // Tests call this themselves, not through `SetUp`, so that they can launch Resolve before the
    // watcher exists. The callback is attached after construction, which is early enough for the
    // first poll because its answer arrives only when the test gives it.
    void make(bool enabled = true) {
        watcher_ = std::make_unique<ResolveWatcher>(environment(), enabled);
        watcher_->setOnRegistryChange([this](const Json& r) { published_.push_back(r); });
    }

    // As a member of the derived class, the watcher is destroyed before the base's queue,
    // workspace, client and log, which its environment is built from.
    std::unique_ptr<ResolveWatcher> watcher_;
    std::vector<Json> published_;
};

TEST_F(ResolveWatcherTest, ALaunchPollsAtOnceAndEverySecondWithTheLoopbackAddress) {
    make();
    EXPECT_EQ(http_.started, 0);
    launchResolve();
    EXPECT_TRUE(watcher_->isResolveRunning());
    EXPECT_EQ(watcher_->launchedAt(), wallClock_);
    ASSERT_EQ(http_.started, 1);
    EXPECT_EQ(http_.requests[0].url, "http://localhost:9876/api/resolve/bridge");
    answer(R"({"bridge": null, "openSeq": 0})");
    // One request at launch plus one per second for three seconds makes the four expected below.
    // Each must be answered, since an open request suppresses the next firing.
    for (int second = 1; second <= 3; ++second) {
        queue_.advance(1.0);
        answer(R"({"bridge": null, "openSeq": 0})");
    }
    EXPECT_EQ(http_.started, 4);
    EXPECT_EQ(lines().front(), "ResolveWatcher: isResolveRunning = true");
}

TEST_F(ResolveWatcherTest, OnlyAnObjectWithStatus200IsARegistry) {
    make();
    launchResolve();
    const std::string body = R"({"bridge": {"pid": 812, "port": 640}, "openSeq": 3, "extra": [1]})";
    // The body is acceptable throughout, so only the status can be the reason for a refusal; even
    // 201 and 204 do not count. The advance after each answer starts the request that the next
    // answer needs, including the one after the loop.
    for (int status : {500, 302, 404, 204, 201}) {
        answer(body, status);
        queue_.advance(1.0);
    }
    EXPECT_TRUE(published_.empty());
    answer(body);
    ASSERT_EQ(published_.size(), 1u);
    EXPECT_EQ(published_[0]["extra"], Json::parse("[1]"));
    EXPECT_EQ(watcher_->registry(), published_[0]);
    EXPECT_EQ(watcher_->openSeq(), 3);
    EXPECT_EQ(bridgeLines(), std::vector<std::string>{"ResolveWatcher: bridge pid 812 openSeq=3"});
}

TEST_F(ResolveWatcherTest, OnlyAChangeOfBridgeOpenSeqOrEpochIsApplied) {
    make();
    launchResolve();
    // The rows depend on their order, because each poll is compared with the last applied state.
    // The numeric epoch 7 counts as missing, so the key goes from `812/640/1/b` to `812/640/1/`,
    // and the following row without an epoch changes nothing. A bridge that is no object likewise
    // equals the null before it.
    const std::vector<std::pair<std::string, bool>> polls = {
        {R"({"bridge": {"pid": 812, "port": 640}, "openSeq": 1, "epoch": "a"})", true},
        {R"({"bridge": {"pid": 812, "port": 640}, "openSeq": 1, "epoch": "a"})", false},
        {R"({"bridge": {"pid": 812, "port": 640, "auto": true}, "openSeq": 1, "epoch": "a",
             "lastBye": {"at": 5, "reason": "user"}})",
         false},
        // A restarted server: its count starts again, and may well reach the same value.
        {R"({"bridge": {"pid": 812, "port": 640}, "openSeq": 1, "epoch": "b"})", true},
        {R"({"bridge": {"pid": 812, "port": 640}, "openSeq": 1, "epoch": 7})", true},
        {R"({"bridge": {"pid": 812, "port": 640}, "openSeq": 1})", false},
        {R"({"bridge": {"pid": 812, "port": 641}, "openSeq": 1})", true},
        {R"({"bridge": {"pid": 812, "port": 641}, "openSeq": 2})", true},
        {R"({"bridge": null, "openSeq": 2})", true},
        {R"({"bridge": "not an object", "openSeq": 2})", false},
    };
    for (const auto& [body, applied] : polls) {
        const auto before = published_.size();
        answer(body);
        EXPECT_EQ(published_.size() - before, applied ? 1u : 0u) << body;
        queue_.advance(1.0);
    }
    EXPECT_EQ(published_[0]["epoch"], "a");
    EXPECT_EQ(published_[1]["epoch"], "b");
    // Six applied polls give six lines. The first four read alike because the line shows neither
    // the epoch nor the port, which were what changed.
    EXPECT_EQ(bridgeLines(), (std::vector<std::string>{
                                 "ResolveWatcher: bridge pid 812 openSeq=1",
                                 "ResolveWatcher: bridge pid 812 openSeq=1",
                                 "ResolveWatcher: bridge pid 812 openSeq=1",
                                 "ResolveWatcher: bridge pid 812 openSeq=1",
                                 "ResolveWatcher: bridge pid 812 openSeq=2",
                                 "ResolveWatcher: bridge none openSeq=2",
                             }));
}

TEST_F(ResolveWatcherTest, NoRegistryFromFailuresAndBodiesThatAreNoObject) {
    make();
    launchResolve();
    // Both kinds of bad body are covered: valid JSON that is no object, and text that does not
    // parse at all. The last advance leaves a sixth request open for the transport failure below.
    for (const char* body : {"[1, 2]", "<html>", "", "7", "\"text\""}) {
        answer(body);
        queue_.advance(1.0);
    }
    http_.fail("timed out");
    queue_.runUntilIdle();
    EXPECT_TRUE(published_.empty());
    EXPECT_FALSE(watcher_->registry().has_value());
    EXPECT_TRUE(bridgeLines().empty());
}

TEST_F(ResolveWatcherTest, AQuitWithABridgeAppliesTheSyntheticRegistryOnce) {
    make();
    launchResolve();
    answer(R"({"bridge": {"pid": 812, "port": 640}, "openSeq": 3})");
    quitResolve();
    EXPECT_FALSE(watcher_->launchedAt().has_value());
    // The quit publishes synchronously; the queue has not run since.
    ASSERT_EQ(published_.size(), 2u);
    EXPECT_EQ(published_[1], Json::parse(R"({"bridge": null, "openSeq": 3, "send": null})"));
    EXPECT_EQ(bridgeLines().back(), "ResolveWatcher: bridge none openSeq=3");
    queue_.advance(5.0);
    EXPECT_EQ(http_.started, 1) << "no polls once Resolve has quit";
    // The flag, registry and openSeq outlive the quit; a quit without a bridge publishes nothing.
    EXPECT_EQ(watcher_->openSeq(), 3);
    launchResolve();
    // This null bridge with openSeq 3 has the same key as the synthetic registry, so neither the
    // answer nor the quit adds to the two published so far.
    answer(R"({"bridge": null, "openSeq": 3})");
    quitResolve();
    EXPECT_EQ(published_.size(), 2u);
    // The synthetic registry keeps the server's epoch: a quit is no new epoch.
    launchResolve();
    answer(R"({"bridge": {"pid": 812, "port": 640}, "openSeq": 3, "epoch": "e"})");
    quitResolve();
    ASSERT_EQ(published_.size(), 4u);
    EXPECT_EQ(published_[3],
              Json::parse(R"({"bridge": null, "openSeq": 3, "epoch": "e", "send": null})"));
    launchResolve();
    // Were the epoch lost at the quit, the key would go from `-/-/3/` to `-/-/3/e` here and a
    // fifth registry would be published.
    answer(R"({"bridge": null, "openSeq": 3, "epoch": "e"})");
    quitResolve();
    EXPECT_EQ(published_.size(), 4u);
}

TEST_F(ResolveWatcherTest, ASlowRequestSuppressesTheFiringsInsteadOfPilingUp) {
    make();
    launchResolve();
    // The firings at seconds 1 to 5 find the first request still open and are skipped. The answer
    // comes at 5.5, so the next request starts at second 6.
    queue_.advance(5.5);
    EXPECT_EQ(http_.started, 1);
    answer(R"({"openSeq": 1})");
    EXPECT_EQ(http_.started, 1) << "the next request waits for the next firing";
    queue_.advance(0.5);
    EXPECT_EQ(http_.started, 2);
}

TEST_F(ResolveWatcherTest, ARequestCompletingAfterTheQuitIsStillTaken) {
    make();
    launchResolve();
    answer(R"({"bridge": null, "openSeq": 1})");
    queue_.advance(1.0);
    ASSERT_EQ(http_.waiting(), 1u);
    // No bridge was known, so the quit itself publishes nothing and the late answer supplies the
    // last bridge line.
    quitResolve();
    answer(R"({"bridge": {"pid": 9, "port": 1}, "openSeq": 2})");
    EXPECT_EQ(bridgeLines().back(), "ResolveWatcher: bridge pid 9 openSeq=2");
    queue_.advance(3.0);
    EXPECT_EQ(http_.started, 2);
    launchResolve();  // `polling` was cleared: the new launch polls at once
    EXPECT_EQ(http_.started, 3);
}

TEST_F(ResolveWatcherTest, ACompletionAfterTheWatcherIsGoneDoesNothing) {
    make();
    launchResolve();
    watcher_.reset();
    // The client still holds the completion of the destroyed watcher, so it must do nothing when
    // called. The advance below checks that the poll timer has ended too.
    http_.respond(200, R"({"bridge": {"pid": 1}, "openSeq": 1})");
    queue_.runUntilIdle();
    queue_.advance(2.0);
    EXPECT_TRUE(published_.empty());
    EXPECT_EQ(http_.started, 1);
}

TEST_F(ResolveWatcherTest, ResolveRunningAtConstructionPollsAtOnce) {
    launchResolve();
    make();
    EXPECT_TRUE(watcher_->isResolveRunning());
    EXPECT_EQ(http_.started, 1);
}

TEST_F(ResolveWatcherTest, ADisabledWatcherNeverSeesResolve) {
    launchResolve();
    make(false);
    quitResolve();
    launchResolve();
    EXPECT_FALSE(watcher_->isResolveRunning());
    EXPECT_EQ(http_.started, 0);
    EXPECT_TRUE(lines().empty());
}

TEST(ResolveWatcherChangeKey, PidPortOpenSeqAndEpochWithDashesForWhatIsMissing) {
    // A missing pid or port becomes a dash by itself, but one present with a wrong type voids the
    // whole bridge: a null port gives `-/-`, not `812/-`. Numbers are cut to integers, so 2.9
    // becomes 2, and an openSeq given as text becomes 0.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {R"({"bridge": {"pid": 812, "port": 640}, "openSeq": 3, "epoch": "e/1"})", "812/640/3/e/1"},
        {R"({"openSeq": 3})", "-/-/3/"},
        {R"({"bridge": {"pid": 812}, "openSeq": "3", "epoch": 7})", "812/-/0/"},
        {R"({"bridge": {"pid": 812.0, "port": 0}, "openSeq": 2.9})", "812/0/2/"},
        {R"({"bridge": {"pid": "abc", "port": 640}, "openSeq": 1})", "-/-/1/"},
        {R"({"bridge": {"pid": 812, "port": null}, "openSeq": 1})", "-/-/1/"},
        {R"({"bridge": [812], "openSeq": -1})", "-/-/-1/"},
    };
    for (const auto& [registry, key] : cases) {
        EXPECT_EQ(ResolveWatcher::changeKey(Json::parse(registry)), key) << registry;
    }
}

TEST_F(ResolveWatcherTest, AutoConnectIsOnUnlessSwitchedOffAndReadAfresh) {
    EXPECT_TRUE(ResolveWatcher::autoConnectEnabled(defaults_));
    defaults_.set("QuilleryResolveAutoConnect", false);
    EXPECT_FALSE(ResolveWatcher::autoConnectEnabled(defaults_));
    defaults_.set("QuilleryResolveAutoConnect", true);
    EXPECT_TRUE(ResolveWatcher::autoConnectEnabled(defaults_));
}

TEST_F(ResolveWatcherTest, InstalledWhenTheExecutableOrADesktopEntryIsAtItsPlace) {
    const auto root = home_.path() / "root";
    // Re-rooting moves the system paths below `root`, while the user's own applications folder
    // stays in the temporary home, as the last marker shows.
    const auto places = EditorPlaces::forLinux().reRooted(root);
    EXPECT_FALSE(ResolveWatcher::isInstalled(places));
    const std::vector<fs::path> markers = {
        root / "opt/resolve/bin/resolve",
        root / "home/resolve/bin/resolve",
        root / "usr/share/applications/com.blackmagicdesign.resolve.desktop",
        home_.path() / ".local/share/applications/DaVinciResolve.desktop",
    };
    for (const auto& marker : markers) {
        SCOPED_TRACE(marker);
        fs::create_directories(marker.parent_path());
        platform::writeFileAtomically(marker, "");
        fs::permissions(marker, fs::perms::owner_all);  // a program is executable
        EXPECT_TRUE(ResolveWatcher::isInstalled(places));
        // Removing each marker before the next one proves that every place suffices alone.
        fs::remove(marker);
        EXPECT_FALSE(ResolveWatcher::isInstalled(places));
    }
    fs::create_directories(root / "opt/resolve/bin/resolve");  // a folder is not the program
    EXPECT_FALSE(ResolveWatcher::isInstalled(places));
}

}  // namespace
