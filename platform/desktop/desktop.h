#pragma once

#include <filesystem>
#include <string>

// The desktop services the helper shell uses: its login item and opening things with the
// default handler.
namespace platform {

enum class LoginItemStatus { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

class LoginItems {
  public:
    virtual ~LoginItems() = default;
    virtual LoginItemStatus status() const = 0;
    virtual void registerItem() = 0;    // throws std::runtime_error
    virtual void unregisterItem() = 0;  // throws std::runtime_error
};

// An XDG autostart entry, ~/.config/autostart/<name>.desktop: enabled when the file exists and
// is not hidden.
class XdgLoginItems final : public LoginItems {
  public:
    XdgLoginItems(std::string name, std::filesystem::path executable);
    LoginItemStatus status() const override;
    void registerItem() override;
    void unregisterItem() override;
    std::filesystem::path entryPath() const;

  private:
    std::string name_;
    std::filesystem::path executable_;
};

class UrlOpener {
  public:
    virtual ~UrlOpener() = default;
    // Opens a web address or a folder ("file://…") with the user's default handler.
    virtual void open(const std::string& url) = 0;
};

class GioUrlOpener final : public UrlOpener {
  public:
    void open(const std::string& url) override;
};

}  // namespace platform
