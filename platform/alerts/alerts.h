#pragma once

#include <functional>
#include <string>

namespace platform {

// Modal informational alerts with a single "OK" button.
class Alerts {
  public:
    virtual ~Alerts() = default;
    // Shows the alert and returns once the user has pressed "OK". Main thread only.
    virtual void show(const std::string& title, const std::string& text) = 0;
};

// A GTK message dialog when a display is there. Without one nobody could press "OK", so the alert
// becomes a line for the log and, where a session bus exists, a desktop notification.
class DesktopAlerts final : public Alerts {
  public:
    using LogLine = std::function<void(const std::string& message)>;

    explicit DesktopAlerts(LogLine log, std::string applicationId = "app.reelwick.QuilleryHelper");
    void show(const std::string& title, const std::string& text) override;

  private:
    void notify(const std::string& title, const std::string& text);

    LogLine log_;
    std::string applicationId_;
};

}  // namespace platform
