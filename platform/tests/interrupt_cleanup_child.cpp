// A program that registers a folder for removal on interrupt, fills it, says "ready" on its
// standard output and waits for a signal. Its modes:
//   registered  the folder stays registered
//   released    the registration ends before "ready": the folder must survive the signal
//   ignore-hup  SIGHUP was ignored before the handlers came, and stays so
//   busy        a thread keeps creating a file in the folder while the signal comes
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/signals/interrupt_cleanup.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    const fs::path folder = argv[1];
    const std::string mode = argv[2];
    if (mode == "ignore-hup") {
        ::signal(SIGHUP, SIG_IGN);
    }
    platform::installInterruptCleanup();
    std::optional<platform::RemovedOnInterrupt> removal(std::in_place, folder);
    fs::create_directories(folder / "sub" / "deeper");
    for (const auto& file : {folder / "a", folder / "sub" / "b", folder / "sub" / "deeper" / "c"}) {
        std::ofstream(file) << "contents";
    }
    if (mode == "released") {
        removal.reset();
    }
    if (mode == "busy") {
        std::thread([file = folder / "late"] {
            for (;;) {
                const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                if (fd >= 0) {
                    ::close(fd);
                }
            }
        }).detach();
    }
    if (::write(STDOUT_FILENO, "ready\n", 6) != 6) {
        return 3;
    }
    for (;;) {
        ::pause();
    }
}
