#pragma once

#include <filesystem>

// Files that must not outlive the program, even when SIGINT, SIGTERM or SIGHUP ends it: the
// handlers remove them, then let the signal end the program as it would have without them.
namespace quillery {

// Installs the handlers for the three signals; once, at start-up.
void installInterruptCleanup();

// Removes every registered file now: for the ways out that skip destructors.
void removeFilesRegisteredForInterrupt();

// Keeps one file registered for removal on interrupt for as long as it lives. The file lies alone
// in a folder of its own, which goes with it: once the folder is gone, a converter that is still
// running cannot create the file again. Registering never fails the caller: should every slot be
// taken, the file just goes the ordinary way.
class RemovedOnInterrupt {
  public:
    RemovedOnInterrupt() = default;  // registers nothing
    explicit RemovedOnInterrupt(const std::filesystem::path& file);
    RemovedOnInterrupt(RemovedOnInterrupt&& other) noexcept;
    RemovedOnInterrupt& operator=(RemovedOnInterrupt&&) = delete;
    RemovedOnInterrupt(const RemovedOnInterrupt&) = delete;
    RemovedOnInterrupt& operator=(const RemovedOnInterrupt&) = delete;
    ~RemovedOnInterrupt();

  private:
    int slot_ = -1;
};

}  // namespace quillery
