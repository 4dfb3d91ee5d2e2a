/*
 * Stamps each message with the current time and passes it as a line to a rotating log file.
 */
#include "helper-app/Sources/logging/log_rotator.h"

#include "foundation/dates.h"
#include "helper-app/Sources/bundle/helper_folders.h"

namespace quillery::helper {

using Rotation = RotatingLogFile::Rotation;

LogRotator::LogRotator(const std::string& filename, uint64_t rotationBytes)
    : file_(HelperFolders::logs() / filename,
            Rotation{rotationBytes, kGenerations, Rotation::Check::afterAppending,
                     Rotation::Folder::madeOnce}) {}

void LogRotator::write(const std::string& message) {
    std::string line = foundation::iso8601(std::chrono::system_clock::now(), true) + " " + message;
    // The line holds at least the separating space, so back() is valid.
    if (line.back() != '\n') {
        line += '\n';
    }
    writeBytes(std::move(line));
}

LogRotator& HelperLog::shared() {
    // Never deleted, so code that runs during static destruction can still log.
    static auto* log = new LogRotator("helper.log");  // lives for the whole run
    return *log;
}

}  // namespace quillery::helper
