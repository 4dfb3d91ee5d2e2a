/*
 * Exercises the auto-connect state machine on a virtual clock, with a scripted launcher in place
 * of Resolve. The fixture advances the queue one second at a time and hands the machine a registry
 * after each step, so attempt times can be counted in polls. Background work waits in a deque that
 * a test can hold back, and results return through the virtual queue. The remaining tests cover
 * the starter's real threads, the mark file and the waits taken from the environment.
 */
#include "helper-app/Sources/autoconnect/resolve_auto_connect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <fstream>

#include "foundation/files.h"
#include "foundation/mutex.h"
#include "helper-app/tests/installers/isolated_child.h"
#include "helper-app/tests/temporary_home.h"
#include "platform/mainqueue/virtual_main_queue.h"

namespace fs = std::filesystem;
using foundation::Json;
using quillery::helper::LogRotator;
using quillery::helper::ResolveAutoConnect;
using quillery::helper::ResolveConnectorStarter;

namespace {

// Plays Resolve and its connector: each launch answers the next scripted outcome; a connector
// that starts removes the mark and, when it registers, makes the registry show a bridge.
class FakeLauncher final : public platform::ConnectorLauncher {
  public:
    platform::ConnectorLaunch launch() override {
        ++launches;
        const auto outcome = outcomes.empty() ? std::string("clicked") : outcomes.front();
        // The last scripted outcome stays and repeats: {"no-item", "clicked"} gives "no-item" once
        // and "clicked" from then on.
        if (outcomes.size() > 1) {
            outcomes.pop_front();
        }
        // A missing mark is how the state machine learns that the connector started. With
        // connectorStarts false the mark stays, and the click counts as having launched nothing.
        if (outcome == "clicked" && connectorStarts) {
            foundation::removeQuietly(quillery::helper::autoMarkURL());
            registered = connectorRegisters;
        }
        return {outcome, ""};
    }
    bool isAllowed() override { return allowed; }
    void askForPermission() override { ++prompts; }
    bool isRefusal(const std::string& outcome) const override {
        return outcome.find("refused") != std::string::npos;
    }
    std::string permissionName() const override { return "external scripting"; }
    std::string permissionPlace() const override { return "Resolve's preferences"; }

    std::deque<std::string> outcomes;
    bool allowed = true;
    bool connectorStarts = true;
    // When false, the connector still consumes the mark but no bridge appears, so the click is
    // counted without a registration.
    bool connectorRegisters = true;
    bool registered = false;
    int launches = 0;
    int prompts = 0;
};

// Holds the state machine with its collaborators and the switches its callbacks read. A test
// changes enabled_, running_, pollFails_ or bye_ and the next poll sees it.
class ResolveAutoConnectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        log_ = std::make_unique<LogRotator>("helper.log");
        launcher_ = std::make_shared<FakeLauncher>();
        // Background work runs when the test lets it, so a click can be held in flight.
        starter_ = std::make_unique<ResolveConnectorStarter>(
            queue_, launcher_, *log_, [this](std::function<void()> task) {
                background_.push_back(std::move(task));
                if (!holdBackground_) {
                    runBackground();
                }
            });
        autoConnect_ = std::make_unique<ResolveAutoConnect>(ResolveAutoConnect::Environment{
            queue_, *starter_, *log_, [this] { return enabled_; }, [this] { return running_; },
            [this] { return 1'700'000'000.0 + queue_.now(); }});
    }

    void runBackground() {
        // Each task leaves the deque before it runs, so a task that queues another is handled by
        // the same loop.
        while (!background_.empty()) {
            auto task = std::move(background_.front());
            background_.pop_front();
            task();
        }
    }
    void launchResolve() {
        // Set before the reset, so the machine already finds Resolve running.
        running_ = true;
        autoConnect_->acReset(queue_.now());
    }
    Json registry() const {
        // No bridge key at all until the fake connector has registered.
        Json registry = {{"epoch", 1}};
        if (launcher_->registered) {
            registry["bridge"] = {{"pid", 812}};
        }
        if (bye_) {
            registry["lastBye"] = *bye_;
        }
        return registry;
    }
    // One poll a second, as the watcher makes them, for `seconds`.
    void pollFor(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            // Time moves first, so the nth poll happens n seconds after the launch; with
            // pollFor(12) the last one falls on the twelfth second.
            queue_.advance(1);
            autoConnect_->maybeAutoConnect(pollFails_ ? std::nullopt
                                                      : std::optional<Json>(registry()));
            // Delivers the completion of a click made in this poll before the next second begins.
            queue_.runUntilIdle();
        }
    }
    std::string logged() {
        // Waits for the log's pending lines, which would otherwise be missing from the file read
        // below.
        log_->sync();
        return fs::exists(log_->fileURL()) ? foundation::readFile(log_->fileURL()) : "";
    }
    size_t count(const std::string& text) {
        const auto all = logged();
        size_t n = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) {
            ++n;
        }
        return n;
    }
    bool markExists() { return fs::exists(quillery::helper::autoMarkURL()); }

    // Declared first, so the temporary home exists before the log and the mark are written and
    // goes after everything that uses it.
    quillery::helper::testing::TemporaryHome home_;
    platform::VirtualMainQueue queue_;
    std::unique_ptr<LogRotator> log_;
    std::shared_ptr<FakeLauncher> launcher_;
    std::deque<std::function<void()>> background_;
    bool holdBackground_ = false;
    std::unique_ptr<ResolveConnectorStarter> starter_;
    std::unique_ptr<ResolveAutoConnect> autoConnect_;
    bool enabled_ = true;
    bool running_ = false;
    bool pollFails_ = false;
    std::optional<Json> bye_;
};

const std::string kOff = "ResolveWatcher: auto-connect off until the next Resolve launch \u2014 ";

TEST_F(ResolveAutoConnectTest, TheFirstAttemptAtTwelveSecondsStartsTheConnectorAndThenStaysIdle) {
    launchResolve();
    // Eleven polls stay one second short of the first attempt.
    pollFor(11);
    EXPECT_EQ(launcher_->launches, 0);
    pollFor(1);
    EXPECT_EQ(launcher_->launches, 1);
    EXPECT_FALSE(markExists()) << "the connector removed the mark";
    pollFor(120);
    EXPECT_EQ(launcher_->launches, 1) << "a registered bridge keeps auto-connect idle";
    EXPECT_EQ(count("ResolveWatcher: connect (auto-connect) \u2192 clicked\n"), 1u);
    EXPECT_EQ(count(kOff), 0u);
}

TEST_F(ResolveAutoConnectTest, AClickThatStartsNothingRepeatsUncountedUntilTheWindowEnds) {
    launcher_->connectorStarts = false;
    launchResolve();
    // Clicks fall at 12 s and 32 s. At 32 s the mark is still there, so the first click is taken
    // back and the second makes the count 1 again.
    pollFor(12 + 20);
    EXPECT_EQ(launcher_->launches, 2);
    EXPECT_EQ(autoConnect_->clicks(), 1) << "the unconsumed mark took the first click back";
    pollFor(600);
    // Every due moment after the first finds the mark and says so, the last one included.
    EXPECT_EQ(count("\u2192 clicked, nothing launched (no project open yet?) \u2014 trying again"),
              static_cast<size_t>(launcher_->launches));
    EXPECT_EQ(count(kOff + "no Quillery entry in Workspace \u203a Scripts within 10 min (restart "
                           "Resolve once if it was just installed)\n"),
              1u);
    EXPECT_TRUE(autoConnect_->isStopped());
    const int launches = launcher_->launches;
    // With a click every 20 s from 12 s on, the thirtieth falls at 592 s; a bound of 29 leaves a
    // little room at the end of the window.
    EXPECT_GE(launches, 29);
    pollFor(60);
    EXPECT_EQ(launcher_->launches, launches);
}

TEST_F(ResolveAutoConnectTest, ThreeCountedClicksWithoutARegistrationGiveUp) {
    launcher_->connectorRegisters = false;
    launchResolve();
    // Clicks fall at 12, 32 and 52 s. The next due moment, at 72 s, finds three counted clicks and
    // gives up instead of clicking.
    pollFor(12 + 20 + 20 + 20);
    EXPECT_EQ(launcher_->launches, 3);
    EXPECT_EQ(count(kOff + "3 picks and no connector registered (see resolve-connector.log)\n"),
              1u);
    pollFor(100);
    EXPECT_EQ(launcher_->launches, 3);

    launchResolve();  // the next launch starts over
    pollFor(12);
    EXPECT_EQ(launcher_->launches, 4);
}

TEST_F(ResolveAutoConnectTest, RepeatedOutcomesAreLoggedOnceAndRetriedAfterTheirWait) {
    // The launches fall at 12 s, 17 s and 22 s, since "no-item" is retried after 5 s, and then at
    // 37 s after the other failure's 15 s.
    launcher_->outcomes = {"no-item", "no-item", "fuscript 1: boom", "clicked"};
    launchResolve();
    pollFor(12);
    pollFor(5);
    EXPECT_EQ(launcher_->launches, 2);
    EXPECT_EQ(count("ResolveWatcher: connect (auto-connect) \u2192 no-item\n"), 1u);
    pollFor(5);
    EXPECT_EQ(launcher_->launches, 3);
    EXPECT_EQ(count("\u2192 fuscript 1: boom\n"), 1u);
    pollFor(14);
    EXPECT_EQ(launcher_->launches, 3) << "an other failure waits 15 s";
    pollFor(1);
    EXPECT_EQ(launcher_->launches, 4);
    EXPECT_TRUE(launcher_->registered);
}

TEST_F(ResolveAutoConnectTest, AMissingPermissionPromptsOnceAndGrantingItLetsTheNextAttemptClick) {
    launcher_->allowed = false;
    launchResolve();
    // These 72 s hold the first due moment at 12 s and four further waits of 15 s, yet the user is
    // prompted once.
    pollFor(12 + 15 * 4);
    EXPECT_EQ(launcher_->prompts, 1);
    EXPECT_EQ(count("ResolveWatcher: auto-connect needs external scripting \u2014 asked "
                    "(Resolve's preferences)\n"),
              1u);
    EXPECT_EQ(launcher_->launches, 0);
    // The mark belongs to a click, and none was made.
    EXPECT_FALSE(markExists());
    pollFor(600);  // waiting for the permission keeps the window open
    EXPECT_FALSE(autoConnect_->isStopped());
    launcher_->allowed = true;
    // One wait of 15 s is enough for the machine to notice the permission, without a second
    // prompt.
    pollFor(15);
    EXPECT_EQ(launcher_->launches, 1);
    EXPECT_EQ(launcher_->prompts, 1);
}

TEST_F(ResolveAutoConnectTest, ARefusalGivesUpUntilTheNextLaunch) {
    // The second outcome would be used by any retry, so a launch count of 1 shows that none was
    // made during the following minute.
    launcher_->outcomes = {"fuscript 1: refused by DaVinci Resolve", "clicked"};
    launchResolve();
    pollFor(12 + 60);
    EXPECT_EQ(launcher_->launches, 1);
    EXPECT_EQ(count(kOff + "fuscript 1: refused by DaVinci Resolve\n"), 1u);
    launchResolve();
    pollFor(12);
    EXPECT_EQ(launcher_->launches, 2);
}

TEST_F(ResolveAutoConnectTest, GoodbyesOlderThanTheLaunchAreIgnoredAndNewerOnesActedUponOnce) {
    // One goodbye, placed relative to the launch, with the launches and the stopped state expected
    // 13 s later.
    struct Case {
        const char* reason;
        double afterLaunchMs;
        int launchesBy13s;
        bool stopped;
    };
    const Case cases[] = {
        {"user", -1000, 1, false},    // from before this launch
        {"user", 1000, 0, true},      // the user disconnected
        {"updated", 1000, 1, false},  // budget restarts, next attempt after 1 s
        {"crashed", 1000, 1, false},  // any other reason changes nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // Runs again for each case to get a new launcher and state machine. The home, the queue's
        // clock and the log file carry over between cases.
        SetUp();
        // The log keeps the lines of earlier cases, so only the difference is compared.
        const size_t disconnectsBefore = count("the connector's Disconnect");
        launchResolve();
        // The same wall clock as the fixture's, in milliseconds because a goodbye's time is given
        // in them. With the queue at 0 the launch is 1,700,000,000,000, and an offset of -1000
        // puts the goodbye one second before it.
        const double launchedMs = (1'700'000'000.0 + queue_.now()) * 1000;
        bye_ = Json{{"at", launchedMs + c.afterLaunchMs}, {"reason", c.reason}};
        // Thirteen polls reach just past the regular first attempt at 12 s.
        pollFor(13);
        EXPECT_EQ(launcher_->launches, c.launchesBy13s);
        EXPECT_EQ(autoConnect_->isStopped(), c.stopped);
        EXPECT_EQ(count("the connector's Disconnect") - disconnectsBefore, c.stopped ? 1u : 0u);
    }
}

TEST_F(ResolveAutoConnectTest, AnUpdatedGoodbyeRestartsTheBudgetWithTheNextAttemptAfterOneSecond) {
    launcher_->connectorRegisters = false;
    launchResolve();
    // The third click falls on the last of these 52 s, so the budget is used up when the goodbye
    // arrives.
    pollFor(12 + 20 + 20);
    EXPECT_EQ(launcher_->launches, 3);
    bye_ = Json{{"at", (1'700'000'000.0 + queue_.now()) * 1000}, {"reason", "updated"}};
    // The first poll reads the goodbye and restarts the budget; the second, one second later,
    // makes the attempt.
    pollFor(1);
    pollFor(1);
    EXPECT_EQ(launcher_->launches, 4);
    // The count begins again at 1 instead of reaching 4.
    EXPECT_EQ(autoConnect_->clicks(), 1);
}

TEST_F(ResolveAutoConnectTest, NothingHappensWhenSwitchedOffOrWhenThePollFailed) {
    // The first pass has the switch off and working polls, the second has the switch on and polls
    // that fail.
    for (const bool switchedOff : {true, false}) {
        SetUp();
        enabled_ = !switchedOff;
        pollFails_ = !switchedOff;
        // Without permission even an attempt that clicks nothing would leave a trace, as a prompt.
        // It is set after SetUp, which makes a new launcher.
        launcher_->allowed = false;
        launchResolve();
        pollFor(100);
        EXPECT_EQ(launcher_->launches, 0);
        EXPECT_EQ(launcher_->prompts, 0);
        EXPECT_FALSE(markExists());
        EXPECT_EQ(logged(), "");
    }
}

TEST_F(ResolveAutoConnectTest, NoSecondAutomaticClickWhileOneIsInFlightButAMenuClickMayRun) {
    holdBackground_ = true;
    launchResolve();
    // The click due at 12 s stays held in the deque for another minute, long enough for several
    // more attempts if the one in flight did not prevent them.
    pollFor(12 + 60);
    EXPECT_TRUE(autoConnect_->isInFlight());
    EXPECT_EQ(background_.size(), 1u);
    // The mark is written before the background task runs, so it is in place by the time a
    // connector could start.
    EXPECT_TRUE(markExists());
    // The starter itself does not refuse a second attempt; the limit of one belongs to the
    // automatic clicks.
    starter_->connectInResolve("menu", true);
    EXPECT_EQ(background_.size(), 2u);
    runBackground();
    // The task only posts its result; the in-flight state ends when the queue delivers it.
    queue_.runUntilIdle();
    EXPECT_FALSE(autoConnect_->isInFlight());
    EXPECT_EQ(count("ResolveWatcher: connect (menu) \u2192 clicked\n"), 1u);
}

// A launcher whose attempts stay under way until the test lets them end.
class HeldLauncher final : public platform::ConnectorLauncher {
  public:
    platform::ConnectorLaunch launch() override {
        foundation::MutexLock lock(mutex_);
        ++started_;
        // One condition variable serves both the launch count and the release, so every change
        // wakes all waiters and each loop checks its own condition again.
        changed_.notifyAll();
        while (!released_) {
            changed_.wait(mutex_);
        }
        return {"clicked", ""};
    }
    bool isAllowed() override { return true; }
    void askForPermission() override {}
    bool isRefusal(const std::string&) const override { return false; }
    std::string permissionName() const override { return ""; }
    std::string permissionPlace() const override { return ""; }

    void awaitStarted(int attempts) {
        foundation::MutexLock lock(mutex_);
        while (started_ < attempts) {
            changed_.wait(mutex_);
        }
    }
    void release() {
        foundation::MutexLock lock(mutex_);
        // Stays set, so a launch that begins later returns without waiting.
        released_ = true;
        changed_.notifyAll();
    }

  private:
    foundation::Mutex mutex_;
    foundation::ConditionVariable changed_;
    int started_ GUARDED_BY(mutex_) = 0;
    bool released_ GUARDED_BY(mutex_) = false;
};

TEST_F(ResolveAutoConnectTest, TheStarterOwnsItsAttemptsThreadsAndJoinsThemBeforeItIsGone) {
    auto held = std::make_shared<HeldLauncher>();
    const std::weak_ptr<HeldLauncher> watched = held;
    // No task runner is passed here, so the attempts run on the starter's own threads.
    auto starter = std::make_unique<ResolveConnectorStarter>(queue_, held, *log_);
    starter->connectInResolve("menu", true);
    starter->connectInResolve("menu", true);
    // Both attempts must be inside launch() before the release, so that two threads really are
    // under way.
    held->awaitStarted(2);
    held->release();
    // The test gives up its own reference, which leaves the starter and its threads as the
    // possible remaining holders.
    held.reset();
    starter.reset();
    // A joined thread has let go of everything its task held, the launcher among it.
    EXPECT_TRUE(watched.expired()) << "an attempt's thread outlived the starter";
    // queue_ is never run in this test, so the log lines do not depend on the main queue.
    EXPECT_EQ(count("ResolveWatcher: connect (menu) \u2192 clicked\n"), 2u);
}

// The mark's folder cannot be made (its parent is a read-only mount): the one line says why,
// where the write alone would only find the folder missing.
TEST(AutoMarkTest, AMarkWhoseFolderCannotBeMadeIsLoggedWithTheReason) {
    const quillery::helper::testing::TemporaryHome home;
    const auto quillery = home.path() / ".quillery";
    // The parent is made while it can still be written; the mark's own folder below it stays
    // missing.
    fs::create_directories(quillery);
    // The read-only mount is made inside the isolated run, which reports by its status whether
    // isolation was possible at all.
    const int status = quillery::helper::testing::runIsolated([&] {
        if (!quillery::helper::testing::makeReadOnly(quillery.c_str())) {
            return quillery::helper::testing::kNotIsolated;
        }
        LogRotator log("helper.log");
        quillery::helper::writeAutoMark(log, 1766334000.5);
        log.sync();
        return 0;
    });
    if (status == quillery::helper::testing::kNotIsolated) {
        GTEST_SKIP() << "namespaces are not allowed here";
    }
    // The log lies outside .quillery, so it can still be written when the mark cannot.
    const auto logged = foundation::readFile(home.path() / ".local/state/Quillery/helper.log");
    // Only the end is compared, because the line begins with text that the log adds.
    EXPECT_TRUE(logged.ends_with(" ResolveWatcher: could not write " +
                                 quillery::helper::autoMarkURL().string() +
                                 ": Read-only file system\n"))
        << logged;
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1);
}

// A test of the whole helper shortens the two waits through the environment; anything but a
// positive number leaves the real ones.
TEST(AutoConnectDelaysTest, TheEnvironmentShortensTheWaitsOnlyWithAPositiveNumber) {
    // Zero seconds in a row means that the real wait is kept. "2s" shows that trailing text spoils
    // a number, and "nan" and "inf" that a value which parses must also be finite.
    const struct {
        const char* value;
        double seconds;
    } cases[] = {{nullptr, 0}, {"", 0},   {"1.5", 1.5}, {"3", 3},  {"0", 0},
                 {"-2", 0},    {"2s", 0}, {"nan", 0},   {"inf", 0}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.value ? row.value : "(unset)");
        for (const char* name :
             {"QUILLERY_DEV_FIRST_CONNECT_SECONDS", "QUILLERY_DEV_AFTER_CLICK_SECONDS"}) {
            if (row.value) {
                ::setenv(name, row.value, 1);
            } else {
                ::unsetenv(name);
            }
        }
        // Both variables are removed straight after this call, so they cannot shorten the waits of
        // later tests in the same process.
        const auto delays = ResolveAutoConnect::delaysForThisRun();
        ::unsetenv("QUILLERY_DEV_FIRST_CONNECT_SECONDS");
        ::unsetenv("QUILLERY_DEV_AFTER_CLICK_SECONDS");
        const double first =
            row.seconds > 0 ? row.seconds : ResolveAutoConnect::kFirstAttemptSeconds;
        const double afterClick =
            row.seconds > 0 ? row.seconds : ResolveAutoConnect::kAfterClickSeconds;
        EXPECT_EQ(delays.firstAttempt, first);
        EXPECT_EQ(delays.afterClick, afterClick);
    }
}

TEST(AutoMarkTest, TheMarkHoldsTheShortestDecimalThatReadsBack) {
    EXPECT_EQ(quillery::helper::autoMarkText(1766334000.125), "{\"at\": 1766334000.125}\n");
    // 0.1 has no exact binary form, yet the text shows the short decimal and not the digits of the
    // stored value.
    EXPECT_EQ(quillery::helper::autoMarkText(1766334000.1), "{\"at\": 1766334000.1}\n");
    const double odd = 1766334000.0 + 1.0 / 3;
    const auto text = quillery::helper::autoMarkText(odd);
    // The prefix {"at": and its space take 7 characters, and std::stod stops at the closing brace.
    // The comparison is exact, so a single lost digit would fail it.
    EXPECT_EQ(std::stod(text.substr(7)), odd);
}

}  // namespace
