#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// The desktop services the helper shell uses: its login item and opening things with the
// default handler.
namespace platform {

// The first four are the platform service's own; `disabled` is an item still registered that the
// user turned off, which stays off until the user turns it on.
enum class LoginItemStatus {
    notRegistered = 0,
    enabled = 1,
    requiresApproval = 2,
    notFound = 3,
    disabled = 4,
};

class LoginItems {
  public:
    virtual ~LoginItems() = default;
    virtual LoginItemStatus status() const = 0;
    virtual void registerItem() = 0;    // throws std::runtime_error
    virtual void unregisterItem() = 0;  // throws std::runtime_error; may leave it `disabled`
};

// An XDG autostart entry, $XDG_CONFIG_HOME/autostart/<name>.desktop: enabled when the file exists
// and is not hidden. Unregistering keeps the entry with Hidden=true, so the user's choice outlives
// the helper's start; its TryExec makes the desktop skip it once the executable is gone. An entry
// that cannot be read (not a regular file, too large) is logged and counts as not registered.
class XdgLoginItems final : public LoginItems {
  public:
    static constexpr std::size_t kMaxEntryBytes = 64 * 1024;

    XdgLoginItems(std::string name, std::filesystem::path executable,
                  std::function<void(const std::string& line)> log = {});
    LoginItemStatus status() const override;
    void registerItem() override;
    void unregisterItem() override;
    std::filesystem::path entryPath() const;

  private:
    void write(bool hidden);

    std::string name_;
    std::filesystem::path executable_;
    std::function<void(const std::string& line)> log_;
    mutable std::string loggedReason_;  // of the last unreadable entry logged
};

class UrlOpener {
  public:
    virtual ~UrlOpener() = default;
    // Opens a web address or a folder ("file://…") with the user's default handler. None once a
    // handler was started; else why none was (no handler for it, or it could not be started).
    virtual std::optional<std::string> open(const std::string& url) = 0;
};

class GioUrlOpener final : public UrlOpener {
  public:
    std::optional<std::string> open(const std::string& url) override;
};

}  // namespace platform
