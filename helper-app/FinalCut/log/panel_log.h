#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "helper-app/Sources/logging/rotating_log_file.h"

namespace quillery::fcp {

// The extension's panel log, "fcp-panel.log", with one ".1" backup. A file past the limit is
// moved to the backup before the next line. Lines are written in call order; time stamps are
// taken on the calling thread. Every file-system failure is ignored: logging never stops the
// panel. The folder is made with the first line.
class PanelLogFile {
  public:
    static constexpr uint64_t kSizeLimit = 2'097'152;

    explicit PanelLogFile(std::filesystem::path file, uint64_t sizeLimit = kSizeLimit);

    // One line: time stamp, " [", level, "] ", message, line feed. Any thread; returns at once.
    void write(const std::string& level, const std::string& message);
    // One line whose message part ("[" level "] " text) is already built.
    void writeMessage(const std::string& messagePart);
    // Waits until every line written so far is in the file.
    void sync() { file_.sync(); }

    const std::filesystem::path& file() const { return file_.file(); }
    std::filesystem::path backupFile() const { return file_.rotated(1); }

  private:
    helper::RotatingLogFile file_;
};

// The process's panel log in the platform's place for it, made on first use.
namespace PanelLog {
PanelLogFile& shared();
inline void write(const std::string& level, const std::string& message) {
    shared().write(level, message);
}
}  // namespace PanelLog

}  // namespace quillery::fcp
