#pragma once

#include <string>

namespace platform {

// Writes all of `bytes` to a file descriptor, retrying short and interrupted writes.
bool writeAll(int fd, const std::string& bytes);

// All of `bytes` to this process's standard output or standard error, as `writeAll`.
bool writeToStandardOutput(const std::string& bytes);
bool writeToStandardError(const std::string& bytes);

}  // namespace platform
