#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "helper-app/Sources/logging/log_rotator.h"

namespace quillery::helper::testing {

// The messages in a log so far, without their time stamps.
inline std::vector<std::string> logMessages(LogRotator& log) {
    log.sync();
    std::vector<std::string> messages;
    const auto file = log.fileURL();
    std::istringstream in(std::filesystem::exists(file) ? foundation::readFile(file) : "");
    for (std::string line; std::getline(in, line);) {
        messages.push_back(line.substr(line.find(' ') + 1));
    }
    return messages;
}

}  // namespace quillery::helper::testing
