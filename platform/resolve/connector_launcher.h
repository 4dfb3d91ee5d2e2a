#pragma once

#include <string>

namespace platform {

// What one attempt to start the connector script inside DaVinci Resolve reported.
struct ConnectorLaunch {
    // "clicked", "no-resolve", "no-menu", "no-item", or the text of a failure.
    std::string outcome;
    // Appended to the log line: what the user can do about a refusal, or "".
    std::string hint;
};

// Starts the product's connector script inside a running DaVinci Resolve, and tells whether the
// helper may do so.
class ConnectorLauncher {
  public:
    virtual ~ConnectorLauncher() = default;

    // One attempt. Blocks until it has an outcome; called on a background thread, and possibly on
    // two at once.
    virtual ConnectorLaunch launch() = 0;
    // Whether the platform lets the helper start scripts in Resolve. Main thread.
    virtual bool isAllowed() = 0;
    // Asks the user for that permission. Main thread.
    virtual void askForPermission() = 0;
    // Whether an outcome means the platform refused the helper until the user acts.
    virtual bool isRefusal(const std::string& outcome) const = 0;
    // The permission's name and where the user grants it, for the log line that asks for it.
    virtual std::string permissionName() const = 0;
    virtual std::string permissionPlace() const = 0;
};

}  // namespace platform
