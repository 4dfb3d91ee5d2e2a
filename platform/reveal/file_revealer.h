#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop/desktop.h"

namespace platform {

// Shows an item selected in the user's file browser.
class FileRevealer {
  public:
    // None once something shows the item; else why nothing could.
    using Done = std::function<void(std::optional<std::string> failure)>;

    virtual ~FileRevealer() = default;
    // Returns at once; `done` is called once the file browser was asked and answered, or when
    // nothing could be asked.
    virtual void reveal(const std::filesystem::path& item, Done done) = 0;
};

// org.freedesktop.FileManager1.ShowItems on the session bus. When no file manager answers
// (no bus, no such service, an error or no answer within 3 s), the item's folder is opened with
// the default handler instead, and its failure is the reveal's. Runs on the calling thread's GLib
// main context; `done` is not called once the revealer has ended.
class FileManagerRevealer final : public FileRevealer {
  public:
    explicit FileManagerRevealer(UrlOpener& fallback);
    ~FileManagerRevealer() override;
    void reveal(const std::filesystem::path& item, Done done) override;

  private:
    // Calls in flight reach the fallback only while the revealer lives.
    std::shared_ptr<UrlOpener*> fallback_;
};

// "file://" address of a path, with every character a URI may not hold escaped.
std::string fileURI(const std::filesystem::path& path);

}  // namespace platform
