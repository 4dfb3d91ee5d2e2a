#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace platform {

// What a bounded read of a file found.
struct BoundedRead {
    enum class Outcome {
        read,        // `contents` holds the whole file
        missing,     // nothing at the path
        notRegular,  // a folder, a FIFO, a device, a socket: never opened for reading
        tooLarge,    // larger than the limit the caller gave
        unreadable,  // permission, I/O error
    };
    Outcome outcome = Outcome::missing;
    std::string contents;
    // For a log line: "is not a regular file", "is larger than 1048576 bytes", the system's words.
    std::string reason;

    bool ok() const { return outcome == Outcome::read; }
};

// Reads the regular file at `path` (following symbolic links) when it holds at most `maxBytes`.
// Never blocks: the file is opened non-blocking and checked before any read, so a FIFO or a
// device put in a file's place is refused at once, and a file that grows past the limit while
// being read is refused too.
BoundedRead readRegularFile(const std::filesystem::path& path, std::size_t maxBytes);

}  // namespace platform
