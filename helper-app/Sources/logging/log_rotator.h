#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/mainqueue/serial_queue.h"

namespace quillery::helper {

// An append-only log file under ~/Library/Logs/Quillery, written on its own serial queue and
// rotated past 10 MiB into ".1" to ".3". Every file-system error is swallowed.
class LogRotator {
  public:
    static constexpr uint64_t kRotationBytes = 10'485'760;
    static constexpr int kGenerations = 3;

    explicit LogRotator(const std::string& filename, uint64_t rotationBytes = kRotationBytes);

    // One line: the UTC time with milliseconds, a space, the message, a line feed (unless the
    // message ends in one). Callable from any thread; returns at once.
    void write(const std::string& message);
    // The bytes, unchanged. Callable from any thread; returns at once.
    void writeBytes(std::string bytes);
    // Waits until everything written so far is in the file.
    void sync();

    const std::filesystem::path& fileURL() const { return fileURL_; }
    std::filesystem::path rotatedURL(int index) const;

  private:
    void appendUnsafely(const std::string& bytes);
    uint64_t currentSize() const;
    void rotateUnsafely();

    std::filesystem::path fileURL_;
    uint64_t rotationBytes_;
    platform::SerialQueue queue_;
};

// The helper's own log, "helper.log", made on first use.
struct HelperLog {
    static LogRotator& shared();
};

}  // namespace quillery::helper
