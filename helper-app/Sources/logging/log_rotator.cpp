#include "helper-app/Sources/logging/log_rotator.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/dates.h"
#include "helper-app/Sources/bundle/helper_folders.h"
#include "platform/files/descriptor_writes.h"

namespace quillery::helper {

namespace fs = std::filesystem;

LogRotator::LogRotator(const std::string& filename, uint64_t rotationBytes)
    : fileURL_(HelperFolders::logs() / filename), rotationBytes_(rotationBytes) {
    std::error_code ignored;
    fs::create_directories(fileURL_.parent_path(), ignored);
}

void LogRotator::write(const std::string& message) {
    std::string line = foundation::iso8601(std::chrono::system_clock::now(), true) + " " + message;
    if (line.back() != '\n') {
        line += '\n';
    }
    writeBytes(std::move(line));
}

void LogRotator::writeBytes(std::string bytes) {
    queue_.async([this, bytes = std::move(bytes)] { appendUnsafely(bytes); });
}

void LogRotator::sync() {
    queue_.sync();
}

fs::path LogRotator::rotatedURL(int index) const {
    auto rotated = fileURL_;
    rotated += std::string(".").append(std::to_string(index));
    return rotated;
}

void LogRotator::appendUnsafely(const std::string& bytes) {
    // Opened and closed for every append, so the file may be moved or deleted at any time.
    const int fd = ::open(fileURL_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    const bool written = platform::writeAll(fd, bytes);
    ::close(fd);
    if (written && currentSize() > rotationBytes_) {
        rotateUnsafely();
    }
}

uint64_t LogRotator::currentSize() const {
    std::error_code error;
    const auto size = fs::file_size(fileURL_, error);
    return error ? 0 : size;
}

void LogRotator::rotateUnsafely() {
    std::error_code ignored;
    fs::remove(rotatedURL(kGenerations), ignored);
    for (int i = kGenerations - 1; i >= 1; --i) {
        if (fs::exists(rotatedURL(i), ignored)) {
            fs::rename(rotatedURL(i), rotatedURL(i + 1), ignored);
        }
    }
    if (fs::exists(fileURL_, ignored)) {
        fs::rename(fileURL_, rotatedURL(1), ignored);
    }
}

LogRotator& HelperLog::shared() {
    static auto* log = new LogRotator("helper.log");  // lives for the whole run
    return *log;
}

}  // namespace quillery::helper
