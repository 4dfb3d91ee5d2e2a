#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/mainqueue/serial_queue.h"

namespace quillery::helper {

// An append-only log file written on its own serial queue: bytes reach the file whole and in
// call order, from any thread. Each append opens and closes the file, so it may be moved or
// deleted at any time. A file past its limit is rotated into ".1" (older ones moving up to
// ".N", the oldest dropped). Every file-system failure is ignored: logging never stops a program.
class RotatingLogFile {
  public:
    struct Rotation {
        uint64_t limitBytes;
        int generations;  // the rotated files kept, ".1" to ".N"
        // When the size is checked: after each append (the bytes that cross the limit end their
        // file) or before it (a file past the limit, from this run or an earlier one, is
        // rotated before more is added).
        enum class Check { afterAppending, beforeAppending } check;
        // Whether the folder is made once, when the log is made (a folder removed later is not
        // made again), or before every append.
        enum class Folder { madeOnce, madeForEveryAppend } folder;
    };

    RotatingLogFile(std::filesystem::path file, Rotation rotation);

    // Returns at once.
    void append(std::string bytes);
    // Waits until everything appended so far is in the file.
    void sync() { queue_.sync(); }

    const std::filesystem::path& file() const { return file_; }
    std::filesystem::path rotated(int index) const;

  private:
    void appendNow(const std::string& bytes);
    bool pastLimit() const;
    void rotateNow();

    std::filesystem::path file_;
    Rotation rotation_;
    platform::SerialQueue queue_;
};

}  // namespace quillery::helper
