#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/utf8.h"

#include "helper-app/Sources/logging/log_rotator.h"
#include "helper-app/Sources/places/editor_places.h"

// What the three plug-in installers share: the support folder and its marker files, the
// payloads in the bundle, the version comparison and the one-line-per-outcome log.
namespace quillery::helper::installers {

// "Library/Application Support/Quillery" under $HOME.
std::filesystem::path supportFolder();

// Creates `folder` with its parents. Another thread or process creating it at the same time is
// success. Throws std::filesystem::filesystem_error otherwise.
void ensureFolder(const std::filesystem::path& folder);

// A version marker in the support folder: the version last installed, nothing else.
class Marker {
  public:
    static constexpr const char* kPlugin = "plugin-installed-version";
    static constexpr const char* kResolvePlugin = "resolve-plugin-installed-version";
    static constexpr const char* kResolveConnector = "resolve-connector-installed-version";

    explicit Marker(std::string name) : name_(std::move(name)) {}
    std::filesystem::path path() const { return supportFolder() / name_; }
    // Trimmed; nothing when the file is missing or not UTF-8.
    std::optional<std::string> read() const;
    // Creates the support folder and replaces the marker atomically. Throws on failure.
    void write(const std::string& version) const;

  private:
    std::string name_;
};

// What every installer is given.
struct InstallerEnvironment {
    LogRotator& log;
    const EditorPlaces& places = EditorPlaces::forThisPlatform();
    // The helper bundle: bin/, Resources/ and PlugIns/.
    std::filesystem::path bundle;
    // Called as each numbered step of a run begins, so a test can end the process there.
    std::function<void(int step)> stepReached;

    // `relative` under the bundle's Resources/, or nothing when the bundle has no Resources/.
    std::optional<std::filesystem::path> payload(const std::filesystem::path& relative) const;
    void step(int number) const;
};

// Dotted versions compared piece by piece; a piece that is not a decimal number counts 0.
bool isVersion(std::string_view a, std::string_view atLeast);

using foundation::trimmed;
bool isUTF8(const std::string& bytes);
// The text of `file` when it can be read and is UTF-8.
std::optional<std::string> readUTF8(const std::filesystem::path& file);
// The text between the first `open` and the next `close` after it.
std::optional<std::string> between(const std::string& text, std::string_view open,
                                   std::string_view close);

// Puts the folder `staged` in place of `target` in one step where the file system can swap the two
// (the old folder then sits at `staged` and is removed), so the old version stays in place until
// the new one is. Elsewhere the old folder is removed first. Throws on failure.
void replaceFolder(const std::filesystem::path& staged, const std::filesystem::path& target);

// A "file://" address with the path's special characters percent-encoded.
std::string fileURL(const std::filesystem::path& path);

// Runs `body`; the description of what it threw, or nothing when it ran through.
std::optional<std::string> failureOf(const std::function<void()>& body);

}  // namespace quillery::helper::installers
