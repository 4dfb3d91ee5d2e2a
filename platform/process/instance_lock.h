#pragma once

#include <filesystem>
#include <string>

namespace platform {

// A lock on a file that one process at a time holds until it ends, so a second copy of a
// program can tell that the first runs. Children do not inherit it.
class InstanceLock {
  public:
    // Creates the file if needed and takes the lock when no other process holds it.
    explicit InstanceLock(const std::filesystem::path& file);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this process holds the lock.
    bool held() const { return fd_ >= 0; }
    // True when another process holds the lock.
    bool heldElsewhere() const { return heldElsewhere_; }
    // Why the lock could not be taken when neither holds it (the file cannot be made or opened,
    // a folder stands in its place, locks are refused there), in the system's words: then
    // nothing tells whether another copy runs.
    const std::string& failure() const { return failure_; }

  private:
    int fd_ = -1;
    bool heldElsewhere_ = false;
    std::string failure_;
};

}  // namespace platform
