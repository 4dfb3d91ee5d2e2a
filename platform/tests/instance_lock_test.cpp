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
    EXPECT_FALSE(first->heldElsewhere());
    EXPECT_TRUE(platform::InstanceLock(file).heldElsewhere());

    platform::VirtualMainQueue queue;
    auto child =
        platform::ChildProcess::start(queue, {"/bin/sleep", {"30"}, "/", {}}, {}, {}, [](auto) {});
    first.reset();
    EXPECT_FALSE(platform::InstanceLock(file).heldElsewhere()) << "the child kept the lock";
    child->sendSignal(SIGKILL);
    child->stopReporting();
    foundation::removeQuietly(file);

    // A lock file that cannot be made is in nobody's way.
    EXPECT_FALSE(platform::InstanceLock("/nonexistent/folder/helper.lock").heldElsewhere());
}

}  // namespace
