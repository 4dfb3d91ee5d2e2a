/*
 * Checks a lock file that has one holder at a time: a second attempt sees the first, a release
 * works while a child process is still running, and a failure with another cause is reported with
 * its reason.
 */
#include "platform/process/instance_lock.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "foundation/files.h"
#include "foundation/uuid.h"
#include "platform/mainqueue/virtual_main_queue.h"
#include "platform/process/child_process.h"

namespace fs = std::filesystem;

namespace {

TEST(InstanceLock, OneHolderAtATimeAndChildrenDoNotKeepIt) {
    const auto file = fs::temp_directory_path() / ("instance-" + foundation::makeUUID() + ".lock");
    auto first = std::make_unique<platform::InstanceLock>(file);
    EXPECT_TRUE(first->held());
    EXPECT_FALSE(first->heldElsewhere());
    // Even a second object in the same process counts as elsewhere, so the lock belongs to the
    // object and not to the process.
    EXPECT_TRUE(platform::InstanceLock(file).heldElsewhere());

    platform::VirtualMainQueue queue;
    // Started while the lock is held and still sleeping when it is released, so a descriptor
    // inherited by the child would keep the file locked.
    auto child =
        platform::ChildProcess::start(queue, {"/bin/sleep", {"30"}, "/", {}}, {}, {}, [](auto) {});
    first.reset();
    EXPECT_FALSE(platform::InstanceLock(file).heldElsewhere()) << "the child kept the lock";
    child->sendSignal(SIGKILL);
    child->stopReporting();
    foundation::removeQuietly(file);
}

// A lock that cannot be taken for any reason but another holder is neither held nor held
// elsewhere, and says why: a caller that ran on would run unguarded beside another copy.
TEST(InstanceLock, ALockThatCannotBeTakenSaysWhy) {
    const auto folder = fs::temp_directory_path() / ("instance-" + foundation::makeUUID());
    // Puts a folder where the lock file should go, so opening it fails; the second case fails
    // because its parent folder does not exist.
    fs::create_directories(folder / "helper.lock");
    struct Case {
        fs::path file;
        const char* failure;
    };
    for (const Case& c : {Case{folder / "helper.lock", "Is a directory"},
                          Case{folder / "missing/helper.lock", "No such file or directory"}}) {
        const platform::InstanceLock lock(c.file);
        EXPECT_FALSE(lock.held()) << c.file;
        EXPECT_FALSE(lock.heldElsewhere()) << c.file;
        EXPECT_EQ(lock.failure(), c.failure) << c.file;
    }
    fs::remove_all(folder);
}

}  // namespace
