#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace foundation {

using SystemTime = std::chrono::system_clock::time_point;

// "2025-03-07T14:05:09.123Z" (with milliseconds) or "2025-03-07T14:05:09Z", always UTC.
std::string iso8601(SystemTime time, bool milliseconds);

// Reads an ISO 8601 internet date-time ("Z" or a "+hh:mm" offset, optional fraction).
std::optional<SystemTime> parseISO8601(const std::string& text);

}  // namespace foundation
