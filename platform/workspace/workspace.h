#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct RunningApplication {
    int processIdentifier = 0;
    std::string bundleIdentifier;  // empty when the application has none
};

// The running applications and their launch and quit notifications, delivered on the main queue.
class Workspace {
  public:
    using Observer = std::function<void(const RunningApplication&)>;
    using Token = uint64_t;

    virtual ~Workspace() = default;
    virtual std::vector<RunningApplication> runningApplications() = 0;
    virtual Token observeLaunches(Observer observer) = 0;
    virtual Token observeQuits(Observer observer) = 0;
    virtual void removeObserver(Token token) = 0;
};

}  // namespace platform
