#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "foundation/json.h"
#include "foundation/mutex.h"
#include "platform/files/bounded_read.h"

namespace platform {

// A program's user defaults: named values the user (or the program) sets, read afresh on every
// call so a change made outside the program is seen at once. Safe to use from several threads.
class UserDefaults {
  public:
    virtual ~UserDefaults() = default;

    // The stored value, or none when the key has no value at all.
    virtual std::optional<foundation::Json> value(const std::string& key) const = 0;
    // Stores `value` under `key`. Returns false (logged) when it could not be kept.
    virtual bool set(const std::string& key, const foundation::Json& value) = 0;
    virtual bool remove(const std::string& key) = 0;

    // None when the key has no value at all; otherwise the value as a Boolean: a Boolean as it
    // is, a number when not zero, a text when it reads "true", "yes" or "1" in any case, anything
    // else false.
    std::optional<bool> boolean(const std::string& key) const;
    // The value when it is a text, else none.
    std::optional<std::string> text(const std::string& key) const;
};

// One small JSON object per program in $XDG_CONFIG_HOME/Quillery/<program>.json. Writes go to a
// sibling file renamed over the old one. A file that does not hold a JSON object (or nests deeper
// than any settings do) is read as empty, moved aside to "<file>.corrupt-N" (so a hand edit gone
// wrong is never lost) and logged once. A file that cannot be read, or is not a regular file, or
// is larger than kMaxBytes, or cannot be moved aside, is read as empty, logged once, and never
// overwritten. The file is read again only when it changed (its identity, size or times), so a
// value asked for every second costs a `stat`.
class JsonFileUserDefaults final : public UserDefaults {
  public:
    using Log = std::function<void(const std::string&)>;
    // How the file's bytes are read: platform::readRegularFile, or a test's counting wrapper.
    using Read = std::function<BoundedRead(const std::filesystem::path&, std::size_t maxBytes)>;

    // A settings file holds a few keys; a megabyte is far beyond any real one.
    static constexpr std::size_t kMaxBytes = 1 << 20;

    // `log` receives one line per problem; when empty, lines go to standard error.
    explicit JsonFileUserDefaults(const std::string& program, Log log = {});
    explicit JsonFileUserDefaults(const char* program, Log log = {})
        : JsonFileUserDefaults(std::string(program), std::move(log)) {}
    JsonFileUserDefaults(std::filesystem::path file, Log log, Read read = readRegularFile);

    // $XDG_CONFIG_HOME/Quillery, ~/.config/Quillery by default
    static std::filesystem::path folder();
    const std::filesystem::path& file() const { return file_; }

    std::optional<foundation::Json> value(const std::string& key) const override EXCLUDES(mutex_);
    bool set(const std::string& key, const foundation::Json& value) override EXCLUDES(mutex_);
    bool remove(const std::string& key) override EXCLUDES(mutex_);

  private:
    // What identifies one version of the file: a change to any of these is a new version.
    struct Version {
        std::uintmax_t device = 0, inode = 0, size = 0;
        std::int64_t modified = 0, changed = 0;  // nanoseconds
        bool operator==(const Version&) const = default;
    };

    std::optional<foundation::Json> load() const REQUIRES(mutex_);
    std::optional<foundation::Json> readAndParse() const REQUIRES(mutex_);
    bool store(const foundation::Json& object) REQUIRES(mutex_);
    bool setAsideCorrupt() const REQUIRES(mutex_);
    void reportOnce(const std::string& line) const REQUIRES(mutex_);

    const std::filesystem::path file_;
    const Log log_;
    const Read read_;
    mutable foundation::Mutex mutex_;
    mutable bool problemReported_ GUARDED_BY(mutex_) = false;
    // The last version read and what it gave (none: unreadable), while the file stays that version.
    mutable std::optional<Version> cachedVersion_ GUARDED_BY(mutex_);
    mutable std::optional<foundation::Json> cached_ GUARDED_BY(mutex_);
};

// Defaults held in memory, for tests and for programs that keep none.
class MemoryUserDefaults final : public UserDefaults {
  public:
    std::optional<foundation::Json> value(const std::string& key) const override;
    bool set(const std::string& key, const foundation::Json& value) override;
    bool remove(const std::string& key) override;

  private:
    std::map<std::string, foundation::Json> values_;
};

}  // namespace platform
