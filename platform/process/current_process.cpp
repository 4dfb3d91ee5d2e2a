/*
 * Answers questions about the running process from /proc, the environment and the standard error
 * descriptor, and turns random bytes from the kernel into hexadecimal text. The functions do not
 * depend on one another.
 */
#include "platform/process/current_process.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

extern char** environ;

namespace platform {

std::optional<std::filesystem::path> currentExecutable() {
    std::error_code error;
    auto executable = std::filesystem::canonical("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    return executable;
}

std::optional<std::string> environmentVariable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

bool standardErrorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

std::vector<std::string> currentEnvironment() {
    std::vector<std::string> entries;
    // The array has no count; a null pointer marks its end.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    return entries;
}

std::string secretHex(std::size_t bytes) {
    std::string random(bytes, '\0');
    std::size_t filled = 0;
    // getrandom() may give fewer bytes than asked for or be interrupted by a signal, so the loop
    // carries on from what is already filled.
    while (filled < bytes) {
        const ssize_t got = ::getrandom(random.data() + filled, bytes - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * bytes);
    for (const char c : random) {
        // Made unsigned first, since a negative char would give a negative index after the shift.
        // The byte 0xA7 becomes "a7", high half first.
        const auto byte = static_cast<unsigned char>(c);
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0x0F]);
    }
    return hex;
}

}  // namespace platform
