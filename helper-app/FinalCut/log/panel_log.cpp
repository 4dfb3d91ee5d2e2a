#include "helper-app/FinalCut/log/panel_log.h"

#include <fcntl.h>
#include <unistd.h>

#include "foundation/dates.h"
#include "panel-host/bridge/panel_dispatch.h"
#include "platform/files/descriptor_writes.h"
#include "platform/files/folders.h"

namespace quillery::fcp {

namespace fs = std::filesystem;

PanelLogFile::PanelLogFile(const fs::path& home, uint64_t sizeLimit)
    : fileURL_(home / "Library/Logs/fcp-panel.log"), sizeLimit_(sizeLimit) {}

fs::path PanelLogFile::backupURL() const {
    auto backup = fileURL_;
    backup += ".1";
    return backup;
}

void PanelLogFile::write(const std::string& level, const std::string& message) {
    writeMessage(panel::panelLogLine(level, message));
}

void PanelLogFile::writeMessage(const std::string& messagePart) {
    std::string line =
        foundation::iso8601(std::chrono::system_clock::now(), true) + " " + messagePart + "\n";
    queue_.async([this, line = std::move(line)] { append(line); });
}

void PanelLogFile::append(const std::string& line) {
    std::error_code ignored;
    const auto size = fs::file_size(fileURL_, ignored);
    if (!ignored && size > sizeLimit_) {
        fs::remove(backupURL(), ignored);
        fs::rename(fileURL_, backupURL(), ignored);
    }
    fs::create_directories(fileURL_.parent_path(), ignored);
    // Opened for every line, so the file may be moved or deleted at any time.
    const int fd = ::open(fileURL_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    platform::writeAll(fd, line);
    ::close(fd);
}

PanelLogFile& PanelLog::shared() {
    static auto* log = new PanelLogFile(platform::homeDirectory());  // lives for the whole run
    return *log;
}

}  // namespace quillery::fcp
