#include "platform/speech/temporary_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "foundation/files.h"

namespace platform::speech {
namespace {

constexpr size_t kSlots = 16;
constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
// How deep the folders' subfolders go: the speaker adaptation's files lie two levels down.
constexpr int kSubfolderDepth = 2;

// The folders that exist now, readable from a signal handler: a slot's path is written before
// it is marked in use and only cleared after it is marked free.
struct Slot {
    std::atomic<bool> used{false};
    char path[4096] = {};
};
std::array<Slot, kSlots> slots;
std::array<struct sigaction, kSignals.size()> earlier;

// The fixed head of a getdents64 record; the entry's name follows it.
struct LinuxDirent {
    uint64_t inode;
    int64_t offset;
    unsigned short length;
    unsigned char type;
};

// Removes a folder's entries and the folder with system calls only (the handler may not
// allocate), `depth` levels of subfolders deep.
void removeTreeSafely(int parent, const char* name, int depth) {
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
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

void onSignal(int number) {
    const int saved = errno;
    for (auto& slot : slots) {
        if (slot.used.load()) {
            removeTreeSafely(AT_FDCWD, slot.path, kSubfolderDepth);
        }
    }
    for (size_t i = 0; i < kSignals.size(); ++i) {
        if (kSignals[i] == number) {
            ::sigaction(number, &earlier[i], nullptr);
        }
    }
    errno = saved;
    ::raise(number);  // delivered once this handler returns, with the earlier disposition
}

void installHandlersOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (size_t i = 0; i < kSignals.size(); ++i) {
            struct sigaction action = {};
            action.sa_handler = onSignal;
            sigemptyset(&action.sa_mask);
            ::sigaction(kSignals[i], &action, &earlier[i]);
            if (earlier[i].sa_handler == SIG_IGN) {
                ::sigaction(kSignals[i], &earlier[i], nullptr);  // an ignored signal stays so
            }
        }
    });
}

std::mutex& slotLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

TemporaryFolder::TemporaryFolder(const std::string& prefix) {
    installHandlersOnce();
    auto pattern = (foundation::temporaryDirectory() / (prefix + "XXXXXX")).string();
    if (pattern.size() >= sizeof(Slot::path) || ::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("the temporary folder " +
                                 foundation::temporaryDirectory().string() + " cannot be written");
    }
    path_ = pattern;
    std::lock_guard<std::mutex> guard(slotLock());
    for (size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i].used.load()) {
            std::memcpy(slots[i].path, pattern.c_str(), pattern.size() + 1);
            slots[i].used.store(true);
            slot_ = static_cast<int>(i);
            break;
        }
    }
}

TemporaryFolder::~TemporaryFolder() {
    if (slot_ >= 0) {
        std::lock_guard<std::mutex> guard(slotLock());
        slots[static_cast<size_t>(slot_)].used.store(false);
    }
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace platform::speech
