#include "transcribe-cli/frame/interrupt_cleanup.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace quillery {
namespace {

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A fixed table, because the handler may only read memory that nothing frees or moves under it.
// `claimed` hands a slot to one registration; `armed` says its path is complete.
struct Slot {
    std::atomic<bool> claimed{false};
    std::atomic<bool> armed{false};
    char path[PATH_MAX];
};
Slot slots[16];

// Async-signal-safe: atomic loads and unlink only.
void removeArmed() {
    for (auto& slot : slots) {
        if (slot.armed.load(std::memory_order_acquire)) {
            ::unlink(slot.path);
        }
    }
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
    const auto& text = file.native();
    if (text.size() >= PATH_MAX) {
        return;
    }
    for (int i = 0; i < static_cast<int>(std::size(slots)); ++i) {
        bool expected = false;
        if (slots[i].claimed.compare_exchange_strong(expected, true)) {
            std::memcpy(slots[i].path, text.c_str(), text.size() + 1);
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
