#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Facts about the running process that only the platform knows.
namespace platform {

// The file this process was started from, with links resolved; none when it cannot be told.
std::optional<std::filesystem::path> currentExecutable();

// The value of one environment variable; none when it is unset or empty.
std::optional<std::string> environmentVariable(const std::string& name);

// True when standard error is a terminal a person watches, not a file or a pipe.
bool standardErrorIsTerminal();

// This process's environment as "NAME=value" entries, in order.
std::vector<std::string> currentEnvironment();

// `bytes` bytes from the system's cryptographic random source, as lowercase hexadecimal: a
// secret for a peer (a token), never guessable from the time or the process.
std::string secretHex(std::size_t bytes);

}  // namespace platform
