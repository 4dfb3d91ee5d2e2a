#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/desktop/desktop.h"

namespace platform {

// Shows an item selected in the user's file browser.
class FileRevealer {
  public:
    virtual ~FileRevealer() = default;
    // Returns at once; the file browser comes up when it can.
    virtual void reveal(const std::filesystem::path& item) = 0;
};

// org.freedesktop.FileManager1.ShowItems on the session bus. When no file manager answers
// (no bus, no such service, an error or no answer within 3 s), the item's folder is opened with
// the default handler instead. Runs on the calling thread's GLib main context.
class FileManagerRevealer final : public FileRevealer {
  public:
    explicit FileManagerRevealer(UrlOpener& fallback);
    ~FileManagerRevealer() override;
    void reveal(const std::filesystem::path& item) override;

  private:
    // Calls in flight reach the fallback only while the revealer lives.
    std::shared_ptr<UrlOpener*> fallback_;
};

// "file://" address of a path, with every character a URI may not hold escaped.
std::string fileURI(const std::filesystem::path& path);

}  // namespace platform
