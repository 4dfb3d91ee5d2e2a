#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/mainqueue/serial_queue.h"

namespace quillery::fcp {

// The extension's panel log, "fcp-panel.log" in Library/Logs of the extension's home, with one
// ".1" backup. A file past the limit is moved to the backup before the next line. Lines are
// written in call order on a serial queue; time stamps are taken on the calling thread. Every
// file-system failure is ignored: logging never stops the panel.
class PanelLogFile {
  public:
    static constexpr uint64_t kSizeLimit = 2'097'152;

    explicit PanelLogFile(const std::filesystem::path& home, uint64_t sizeLimit = kSizeLimit);

    // One line: time stamp, " [", level, "] ", message, line feed. Any thread; returns at once.
    void write(const std::string& level, const std::string& message);
    // One line whose message part ("[" level "] " text) is already built.
    void writeMessage(const std::string& messagePart);
    // Waits until every line written so far is in the file.
    void sync() { queue_.sync(); }

    const std::filesystem::path& fileURL() const { return fileURL_; }
    std::filesystem::path backupURL() const;

  private:
    void append(const std::string& line);

    std::filesystem::path fileURL_;
    uint64_t sizeLimit_;
    platform::SerialQueue queue_;
};

// The process's panel log in the extension's home, made on first use.
namespace PanelLog {
PanelLogFile& shared();
inline void write(const std::string& level, const std::string& message) {
    shared().write(level, message);
}
}  // namespace PanelLog

}  // namespace quillery::fcp
