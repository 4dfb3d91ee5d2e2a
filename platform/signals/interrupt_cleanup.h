#pragma once

#include <filesystem>

// Folders that must not outlive the program, even when SIGINT, SIGTERM or SIGHUP ends it: the
// handlers remove them with everything in them, then let the signal take the course it would have
// taken without them, so whoever started the program sees it ended by that signal.
namespace platform {

// Installs the handlers for the three signals, once however often it is called. A signal ignored
// by whoever started the program stays ignored.
void installInterruptCleanup();

// Removes every registered folder now: for the ways out that skip destructors.
void removeFoldersRegisteredForInterrupt();

// Keeps one folder registered for removal on interrupt for as long as it lives; the owner still
// removes it the ordinary way. The folder may hold files and folders of files, two levels deep.
// It may be registered before it exists, so that no moment is left in which an interrupt would
// leave it behind; it is only removed once it is empty, so a file that a child is still writing
// into it cannot outlive it. Registering never fails the caller: should every slot be taken, the
// folder just goes the ordinary way. Registering installs the handlers.
class RemovedOnInterrupt {
  public:
    RemovedOnInterrupt() = default;  // registers nothing
    explicit RemovedOnInterrupt(const std::filesystem::path& folder);
    RemovedOnInterrupt(RemovedOnInterrupt&& other) noexcept;
    RemovedOnInterrupt& operator=(RemovedOnInterrupt&&) = delete;
    RemovedOnInterrupt(const RemovedOnInterrupt&) = delete;
    RemovedOnInterrupt& operator=(const RemovedOnInterrupt&) = delete;
    ~RemovedOnInterrupt();

  private:
    int slot_ = -1;
};

}  // namespace platform
