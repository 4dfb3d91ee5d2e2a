#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "helper-app/Sources/logging/rotating_log_file.h"

namespace quillery::helper {

// One of the helper's logs in its logs folder, rotated past 10 MiB into ".1" to ".3".
class LogRotator {
  public:
    static constexpr uint64_t kRotationBytes = 10'485'760;
    static constexpr int kGenerations = 3;

    explicit LogRotator(const std::string& filename, uint64_t rotationBytes = kRotationBytes);

    // One line: the UTC time with milliseconds, a space, the message, a line feed (unless the
    // message ends in one). Callable from any thread; returns at once.
    void write(const std::string& message);
    // The bytes, unchanged. Callable from any thread; returns at once.
    void writeBytes(std::string bytes) { file_.append(std::move(bytes)); }
    // Waits until everything written so far is in the file.
    void sync() { file_.sync(); }

    const std::filesystem::path& fileURL() const { return file_.file(); }
    std::filesystem::path rotatedURL(int index) const { return file_.rotated(index); }

  private:
    RotatingLogFile file_;
};

// The helper's own log, "helper.log", made on first use.
namespace HelperLog {

LogRotator& shared();

}  // namespace HelperLog

}  // namespace quillery::helper
