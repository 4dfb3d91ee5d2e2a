#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "foundation/dates.h"

namespace quillery::helper {

// The failure of a discovery; the description is what the log shows.
class PathDiscoveryError : public std::runtime_error {
  public:
    PathDiscoveryError(const std::string& description, int code = 0)
        : std::runtime_error(description), code(code) {}
    const int code;  // 1 for output that is not UTF-8
};

// The user's login-shell PATH, asked of the shell once and cached for seven days in "env.json"
// of the helper's caches folder.
namespace PathDiscovery {

struct Cache {
    std::string path;
    foundation::SystemTime discoveredAt;
};

inline constexpr double kValiditySeconds = 604'800;
// How long the login shell may take before it is killed and counts as a failure.
inline constexpr double kShellTimeoutSeconds = 10;
// What is kept of the shell's output (its end, where the echo comes after the start-up
// files' chatter), and the most of "env.json" that is read: one PATH, escaped, and a date.
inline constexpr size_t kMaxShellOutputBytes = 64 << 10;
inline constexpr size_t kMaxCacheBytes = 2 * kMaxShellOutputBytes;

// The cached path while it is fresh, else a new discovery (cached when it succeeds).
std::string loadOrDiscover(double shellTimeoutSeconds = kShellTimeoutSeconds);
// Runs `$SHELL -ilc "echo $PATH"` (default /bin/zsh) and returns its trimmed output.
std::string discover(double shellTimeoutSeconds = kShellTimeoutSeconds);

std::filesystem::path cacheFile();
// None when the cache is missing, not a regular file, too large or not what it should hold.
std::optional<Cache> readCache();
void saveCache(const std::string& path);

}  // namespace PathDiscovery

}  // namespace quillery::helper
