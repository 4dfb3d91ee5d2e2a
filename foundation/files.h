#pragma once

#include <filesystem>
#include <string>

namespace foundation {

// The user's temporary folder: $TMPDIR when set and not empty, else /tmp.
std::filesystem::path temporaryDirectory();

// The whole file as bytes; throws std::runtime_error naming the path when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// Writes to a sibling temporary file, flushes it and renames it over the target, so readers see
// either the old or the new contents. Returns false (leaving the target untouched) on failure.
bool writeFileAtomically(const std::filesystem::path& path, const std::string& contents);

// Writes all of `bytes` to a file descriptor, retrying short and interrupted writes.
bool writeAll(int fd, const std::string& bytes);

// Removes a file, ignoring every error (it may not exist).
void removeQuietly(const std::filesystem::path& path);

}  // namespace foundation
