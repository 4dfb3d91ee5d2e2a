/*
 * Starts a helper program that fills a folder, waits until it reports ready, sends it a signal,
 * and checks both how it ended and whether the folder is still there. The helper is a separate
 * process because the signals are meant to end it. Signals may be sent only after it is ready,
 * since before that the folder may be neither registered nor filled. The last test calls the
 * removal directly, without a signal.
 */
#include "platform/signals/interrupt_cleanup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/process/current_process.h"
#include "platform/process/pipe.h"
#include "platform/process/spawn.h"
#include "platform/testing/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

// The child program, started in one of its modes, once it has said it is ready.
class Child {
  public:
    Child(const fs::path& folder, const std::string& mode) {
        platform::Pipe output;
        int error = 0;
        pid_ = platform::spawn({INTERRUPT_CLEANUP_CHILD_PATH,
                                {folder.string(), mode},
                                platform::currentEnvironment(),
                                {},
                                output.writeEnd(),
                                -1},
                               error);
        EXPECT_NE(pid_, -1) << std::strerror(error);
        // The parent's copy of the write end has to go first: with it open, the read below would
        // wait forever if the child died without a word.
        output.closeWrite();
        char said[6] = {};
        // One read is enough, as the child writes the six bytes in a single call and a pipe does
        // not split so small a write. A child that exits early gives 0 bytes and is not ready.
        ready_ = ::read(output.readEnd(), said, sizeof said) == sizeof said &&
                 std::string(said, sizeof said) == "ready\n";
    }
    ~Child() {
        // Once the child has been waited for, its pid may belong to another process, so it is
        // killed only while no status has been collected.
        if (!status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool ready() const { return ready_; }
    void signal(int number) const { ::kill(pid_, number); }

    // The wait status once the child has ended, or nothing after ten seconds.
    std::optional<int> waitForExit() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!status_ && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // With WNOHANG this returns 0 while the child runs, so the loop polls every 2 ms. The
            // status can be collected only once and is therefore kept for later calls and for the
            // destructor.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = status;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        return status_;
    }

  private:
    pid_t pid_ = -1;
    bool ready_ = false;
    std::optional<int> status_;
};

class InterruptCleanupTest : public ::testing::Test {
  protected:
    platform::testing::ScratchFolder scratch_{"interrupt-cleanup-"};
    const fs::path& root_ = scratch_.path();
};

TEST_F(InterruptCleanupTest, EachSignalRemovesTheFolderAndEndsTheProgramByItself) {
    struct Case {
        int signal;
        const char* mode;
    };
    // In the "busy" row a thread keeps recreating a file, so the removal has to succeed although
    // the folder refills while it is being emptied.
    for (const Case& c : {Case{SIGINT, "registered"}, Case{SIGTERM, "registered"},
                          Case{SIGHUP, "registered"}, Case{SIGTERM, "busy"}}) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + " " + c.mode);
        // The signal number keeps the rows apart: "registered2" for SIGINT, "registered15" for
        // SIGTERM.
        const auto folder = root_ / (std::string(c.mode) + std::to_string(c.signal));
        Child child(folder, c.mode);
        ASSERT_TRUE(child.ready());
        // Without this, the check that the folder is gone would also pass if it had never been
        // made.
        ASSERT_TRUE(fs::exists(folder / "sub" / "deeper" / "c"));
        child.signal(c.signal);
        const auto status = child.waitForExit();
        ASSERT_TRUE(status);
        // The child must die of the signal itself, as its parent would expect; a handler that
        // called exit would fail here.
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << *status;
        EXPECT_FALSE(fs::exists(folder));
    }
}

TEST_F(InterruptCleanupTest, AFolderNoLongerRegisteredSurvivesTheSignal) {
    const auto folder = root_ / "released";
    Child child(folder, "released");
    ASSERT_TRUE(child.ready());
    child.signal(SIGTERM);
    const auto status = child.waitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
    EXPECT_TRUE(fs::exists(folder / "sub" / "deeper" / "c"));
}

TEST_F(InterruptCleanupTest, ASignalIgnoredBeforeStaysIgnored) {
    const auto folder = root_ / "ignored";
    Child child(folder, "ignore-hup");
    ASSERT_TRUE(child.ready());
    child.signal(SIGHUP);
    // SIGINT ends the child after the ignored SIGHUP, and the terminating signal shows which of
    // the two took effect.
    child.signal(SIGINT);
    const auto status = child.waitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) << *status;
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(InterruptCleanupTest, RemovingNowTakesOnlyWhatIsRegistered) {
    const auto registered = root_ / "registered";
    const auto other = root_ / "other";
    fs::create_directories(registered / "sub");
    fs::create_directories(other);
    {
        platform::RemovedOnInterrupt removal(registered);
        // The registration has to follow the move, so that the folder is still removed although
        // the first object is now empty.
        platform::RemovedOnInterrupt moved(std::move(removal));
        platform::removeFoldersRegisteredForInterrupt();
        EXPECT_FALSE(fs::exists(registered));
        EXPECT_TRUE(fs::exists(other));
    }
    // Both objects are gone by now. The folder is made again so that a registration left behind
    // would delete it in the next call.
    fs::create_directories(registered);
    platform::removeFoldersRegisteredForInterrupt();
    EXPECT_TRUE(fs::exists(registered)) << "a registration outlived its object";
}

}  // namespace
