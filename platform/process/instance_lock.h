#pragma once

#include <filesystem>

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

    // True when another process holds the lock. False when this one does, and also when the
    // file cannot be opened at all (then nothing is locked and nothing is in the way).
    bool heldElsewhere() const { return heldElsewhere_; }

  private:
    int fd_ = -1;
    bool heldElsewhere_ = false;
};

}  // namespace platform
