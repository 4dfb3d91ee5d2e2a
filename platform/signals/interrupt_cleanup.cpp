#include "platform/signals/interrupt_cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
// How deep the folders' subfolders go: the speaker adaptation's files lie two levels down.
constexpr int kSubfolderDepth = 2;
// A child may be creating a file in the folder while it goes: the removal is tried again until
// the folder itself is gone.
constexpr int kRemovalAttempts = 100;

// A fixed table, because the handler may only read memory that nothing frees or moves under it.
// `claimed` hands a slot to one registration; `armed` says its path is complete.
struct Slot {
    std::atomic<bool> claimed{false};
    std::atomic<bool> armed{false};
    char folder[PATH_MAX] = {};
};
std::array<Slot, 16> slots;
std::array<struct sigaction, kSignals.size()> earlier;

// The fixed head of a getdents64 record; the entry's name follows it.
struct LinuxDirent {
    uint64_t inode;
    int64_t offset;
    unsigned short length;
    unsigned char type;
};

// Removes a folder's entries and the folder with system calls only (the handler may not
// allocate), `depth` levels of subfolders deep. Whether the folder is gone.
bool removeTreeSafely(int parent, const char* name, int depth) {
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        alignas(8) char buffer[4096];
        for (;;) {
            const long read = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
            if (read <= 0) {
                break;
            }
            for (long at = 0; at < read;) {
                const auto* entry = reinterpret_cast<const LinuxDirent*>(buffer + at);
                const char* entryName = buffer + at + offsetof(LinuxDirent, type) + 1;
                at += entry->length;
                if (std::strcmp(entryName, ".") == 0 || std::strcmp(entryName, "..") == 0) {
                    continue;
                }
                if (entry->type == DT_DIR && depth > 0) {
                    removeTreeSafely(fd, entryName, depth - 1);
                } else {
                    ::unlinkat(fd, entryName, 0);
                }
            }
        }
        ::close(fd);
    }
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

// Async-signal-safe: atomic loads and system calls only.
void removeArmed() {
    const int savedErrno = errno;
    for (auto& slot : slots) {
        if (!slot.armed.load(std::memory_order_acquire)) {
            continue;
        }
        for (int attempt = 0; attempt < kRemovalAttempts; ++attempt) {
            if (removeTreeSafely(AT_FDCWD, slot.folder, kSubfolderDepth)) {
                break;
            }
        }
    }
    errno = savedErrno;
}

void onInterrupt(int signal) {
    removeArmed();
    // The signals stay blocked until the handler returns; this one is then delivered again with
    // the disposition it had before the handlers came.
    for (size_t i = 0; i < kSignals.size(); ++i) {
        if (kSignals[i] == signal) {
            ::sigaction(signal, &earlier[i], nullptr);
        }
    }
    ::raise(signal);
}

}  // namespace

void installInterruptCleanup() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        for (int signal : kSignals) {
            sigaddset(&action.sa_mask, signal);
        }
        for (size_t i = 0; i < kSignals.size(); ++i) {
            if (::sigaction(kSignals[i], nullptr, &earlier[i]) != 0 ||
                earlier[i].sa_handler == SIG_IGN) {
                continue;
            }
            ::sigaction(kSignals[i], &action, nullptr);
        }
    });
}

void removeFoldersRegisteredForInterrupt() {
    removeArmed();
}

RemovedOnInterrupt::RemovedOnInterrupt(const std::filesystem::path& folder) {
    installInterruptCleanup();
    const auto& text = folder.native();
    if (text.empty() || text.size() >= PATH_MAX) {
        return;
    }
    for (size_t i = 0; i < slots.size(); ++i) {
        bool expected = false;
        if (slots[i].claimed.compare_exchange_strong(expected, true)) {
            std::memcpy(slots[i].folder, text.c_str(), text.size() + 1);
            slots[i].armed.store(true, std::memory_order_release);
            slot_ = static_cast<int>(i);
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
    auto& slot = slots[static_cast<size_t>(slot_)];
    slot.armed.store(false, std::memory_order_release);
    slot.claimed.store(false, std::memory_order_release);
}

}  // namespace platform
