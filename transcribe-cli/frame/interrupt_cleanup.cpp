#include "transcribe-cli/frame/interrupt_cleanup.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace quillery {
namespace {

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A fixed table, because the handler may only read memory that nothing frees or moves under it.
// `claimed` hands a slot to one registration; `armed` says its path is complete.
struct Slot {
    std::atomic<bool> claimed{false};
    std::atomic<bool> armed{false};
    char file[PATH_MAX];
    char folder[PATH_MAX];
};
Slot slots[16];

// Another thread, or a converter child, may be creating the file right now: the folder only goes
// once it is empty, and then nothing can put the file back.
void removeFileAndFolder(const Slot& slot) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        ::unlink(slot.file);
        if (::rmdir(slot.folder) == 0 || errno == ENOENT) {
            return;
        }
    }
}

// Async-signal-safe: atomic loads, unlink and rmdir only.
void removeArmed() {
    const int savedErrno = errno;
    for (auto& slot : slots) {
        if (slot.armed.load(std::memory_order_acquire)) {
            removeFileAndFolder(slot);
        }
    }
    errno = savedErrno;
}

void onInterrupt(int signal) {
    removeArmed();
    // The signal stays blocked until the handler returns; it is then delivered again with its
    // default action, so the caller sees the program ended by it.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(signal, &standard, nullptr);
    ::raise(signal);
}

}  // namespace

void installInterruptCleanup() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    for (int signal : kInterruptSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    for (int signal : kInterruptSignals) {
        struct sigaction previous {};
        // A signal ignored by whoever started the program stays ignored.
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(signal, &action, nullptr);
    }
}

void removeFilesRegisteredForInterrupt() {
    removeArmed();
}

RemovedOnInterrupt::RemovedOnInterrupt(const std::filesystem::path& file) {
    const auto& fileText = file.native();
    const std::string folderText = file.parent_path().native();
    if (fileText.size() >= PATH_MAX || folderText.empty()) {
        return;
    }
    for (int i = 0; i < static_cast<int>(std::size(slots)); ++i) {
        bool expected = false;
        if (slots[i].claimed.compare_exchange_strong(expected, true)) {
            std::memcpy(slots[i].file, fileText.c_str(), fileText.size() + 1);
            std::memcpy(slots[i].folder, folderText.c_str(), folderText.size() + 1);
            slots[i].armed.store(true, std::memory_order_release);
            slot_ = i;
            return;
        }
    }
}

RemovedOnInterrupt::RemovedOnInterrupt(RemovedOnInterrupt&& other) noexcept : slot_(other.slot_) {
    other.slot_ = -1;
}

RemovedOnInterrupt::~RemovedOnInterrupt() {
    if (slot_ < 0) {
        return;
    }
    slots[slot_].armed.store(false, std::memory_order_release);
    slots[slot_].claimed.store(false, std::memory_order_release);
}

}  // namespace quillery
