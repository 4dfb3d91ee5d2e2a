/*
 * Callers only queue bytes; the size check, the renames and the write run one at a time on the
 * object's serial queue, so they need no lock. Depending on the rotation settings, the size is
 * checked before or after the write, and a file past the limit is renamed away so that a later
 * append starts a new one.
 */
#include "helper-app/Sources/logging/rotating_log_file.h"

#include "platform/files/append_only_file.h"

namespace quillery::helper {

namespace fs = std::filesystem;

RotatingLogFile::RotatingLogFile(fs::path file, Rotation rotation)
    : file_(std::move(file)), rotation_(rotation) {
    if (rotation_.folder == Rotation::Folder::madeOnce) {
        std::error_code ignored;
        fs::create_directories(file_.parent_path(), ignored);
    }
}

void RotatingLogFile::append(std::string bytes) {
    queue_.async([this, bytes = std::move(bytes)] { appendNow(bytes); });
}

fs::path RotatingLogFile::rotated(int index) const {
    auto rotated = file_;
    rotated += std::string(".").append(std::to_string(index));  // GCC 12 warns on "." + text
    return rotated;
}

void RotatingLogFile::appendNow(const std::string& bytes) {
    const bool before = rotation_.check == Rotation::Check::beforeAppending;
    if (before && pastLimit()) {
        rotateNow();
    }
    if (rotation_.folder == Rotation::Folder::madeForEveryAppend) {
        std::error_code ignored;
        fs::create_directories(file_.parent_path(), ignored);
    }
    if (platform::appendToFile(file_, bytes) && !before && pastLimit()) {
        rotateNow();
    }
}

bool RotatingLogFile::pastLimit() const {
    std::error_code error;
    const auto size = fs::file_size(file_, error);
    // A missing file gives an error and so counts as within the limit, as does one of exactly
    // limitBytes.
    return !error && size > rotation_.limitBytes;
}

void RotatingLogFile::rotateNow() {
    std::error_code ignored;
    fs::remove(rotated(rotation_.generations), ignored);
    // Runs from the oldest down so that no rename lands on a file still to be moved: with 3
    // generations, ".2" becomes ".3", then ".1" becomes ".2".
    for (int i = rotation_.generations - 1; i >= 1; --i) {
        if (fs::exists(rotated(i), ignored)) {
            fs::rename(rotated(i), rotated(i + 1), ignored);
        }
    }
    if (fs::exists(file_, ignored)) {
        fs::rename(file_, rotated(1), ignored);
    }
}

}  // namespace quillery::helper
