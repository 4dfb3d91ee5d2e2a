#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "foundation/json.h"

namespace platform {

// A program's user defaults: named values the user (or the program) sets, read afresh on every
// call so a change made outside the program is seen at once.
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
// sibling file renamed over the old one. A file that does not hold a JSON object is read as empty,
// moved aside to "<file>.corrupt-N" (so a hand edit gone wrong is never lost) and logged once. A
// file that cannot be read or moved aside is read as empty, logged once, and never overwritten.
class JsonFileUserDefaults final : public UserDefaults {
  public:
    using Log = std::function<void(const std::string&)>;

    // `log` receives one line per problem; when empty, lines go to standard error.
    explicit JsonFileUserDefaults(const std::string& program, Log log = {});
    explicit JsonFileUserDefaults(const char* program, Log log = {})
        : JsonFileUserDefaults(std::string(program), std::move(log)) {}
    JsonFileUserDefaults(std::filesystem::path file, Log log);

    // $XDG_CONFIG_HOME/Quillery, ~/.config/Quillery by default
    static std::filesystem::path folder();
    const std::filesystem::path& file() const { return file_; }

    std::optional<foundation::Json> value(const std::string& key) const override;
    bool set(const std::string& key, const foundation::Json& value) override;
    bool remove(const std::string& key) override;

  private:
    std::optional<foundation::Json> load() const;
    bool store(const foundation::Json& object);
    bool setAsideCorrupt() const;
    void reportOnce(const std::string& line) const;

    std::filesystem::path file_;
    Log log_;
    mutable bool problemReported_ = false;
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
