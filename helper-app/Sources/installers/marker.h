#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace quillery::helper::installers {

// The helper's support folder, where the markers and staged packages live.
std::filesystem::path supportFolder();

// A version marker in the support folder: the version last installed, nothing else.
class Marker {
  public:
    static constexpr const char* kPlugin = "plugin-installed-version";
    static constexpr const char* kResolvePlugin = "resolve-plugin-installed-version";
    static constexpr const char* kResolveConnector = "resolve-connector-installed-version";
    // A marker holds a version: a file any larger is not one.
    static constexpr std::size_t kMaxBytes = 256;

    explicit Marker(std::string name) : name_(std::move(name)) {}
    std::filesystem::path path() const { return supportFolder() / name_; }
    // Trimmed; nothing when the file is missing, not a regular file, larger than kMaxBytes or not
    // UTF-8.
    std::optional<std::string> read() const;
    // Creates the support folder and replaces the marker atomically. Throws on failure.
    void write(const std::string& version) const;

  private:
    std::string name_;
};

}  // namespace quillery::helper::installers
