#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

#include "platform/defaults/user_defaults.h"
#include "platform/files/atomic_file.h"
#include "platform/files/xdg_base_folders.h"

namespace platform {

namespace fs = std::filesystem;
using foundation::Json;

namespace {

enum class ReadResult { ok, absent, unreadable };

ReadResult readContents(const fs::path& file, std::string& contents, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (errno == ENOENT) {
            return ReadResult::absent;
        }
        error = std::strerror(errno);
        return ReadResult::unreadable;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) {
        error = "read error";
        return ReadResult::unreadable;
    }
    contents = bytes.str();
    return ReadResult::ok;
}

fs::path firstFreeAside(const fs::path& file) {
    for (int n = 1;; ++n) {
        fs::path candidate = file;
        candidate += ".corrupt-" + std::to_string(n);
        std::error_code error;
        if (!fs::exists(candidate, error) && !error) {
            return candidate;
        }
    }
}

}  // namespace

JsonFileUserDefaults::JsonFileUserDefaults(const std::string& program, Log log)
    : JsonFileUserDefaults(folder() / (program + ".json"), std::move(log)) {}

JsonFileUserDefaults::JsonFileUserDefaults(fs::path file, Log log)
    : file_(std::move(file)), log_(std::move(log)) {
    if (!log_) {
        log_ = [](const std::string& line) { std::cerr << line << '\n'; };
    }
}

fs::path JsonFileUserDefaults::folder() {
    return XdgBaseFolders::config() / "Quillery";
}

std::optional<Json> JsonFileUserDefaults::value(const std::string& key) const {
    auto object = load();
    if (!object) {
        return std::nullopt;
    }
    auto found = object->find(key);
    if (found == object->end()) {
        return std::nullopt;
    }
    return *found;
}

bool JsonFileUserDefaults::set(const std::string& key, const Json& value) {
    auto object = load();
    if (!object) {
        log_("UserDefaults: not saving " + key + ": " + file_.string() + " could not be read");
        return false;
    }
    (*object)[key] = value;
    return store(*object);
}

bool JsonFileUserDefaults::remove(const std::string& key) {
    auto object = load();
    if (!object) {
        log_("UserDefaults: not removing " + key + ": " + file_.string() + " could not be read");
        return false;
    }
    if (object->erase(key) == 0) {
        return true;
    }
    return store(*object);
}

// The object in the file; an empty object when there is no file or it held no object (then set
// aside); none when the file exists but cannot be read or set aside, so a write would lose it.
std::optional<Json> JsonFileUserDefaults::load() const {
    std::string contents;
    std::string error;
    switch (readContents(file_, contents, error)) {
        case ReadResult::absent:
            problemReported_ = false;
            return Json::object();
        case ReadResult::unreadable:
            reportOnce("UserDefaults: cannot read " + file_.string() + ": " + error);
            return std::nullopt;
        case ReadResult::ok:
            break;
    }
    Json parsed = Json::parse(contents, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) {
        problemReported_ = false;
        return parsed;
    }
    return setAsideCorrupt() ? std::optional<Json>(Json::object()) : std::nullopt;
}

bool JsonFileUserDefaults::setAsideCorrupt() const {
    fs::path aside = firstFreeAside(file_);
    std::error_code error;
    fs::rename(file_, aside, error);
    if (error) {
        reportOnce("UserDefaults: " + file_.string() +
                   " holds no JSON object and could not be moved aside: " + error.message());
        return false;
    }
    log_("UserDefaults: " + file_.string() + " holds no JSON object; read as empty, kept as " +
         aside.string());
    return true;
}

void JsonFileUserDefaults::reportOnce(const std::string& line) const {
    if (!problemReported_) {
        problemReported_ = true;
        log_(line);
    }
}

bool JsonFileUserDefaults::store(const Json& object) {
    std::error_code error;
    fs::create_directories(file_.parent_path(), error);
    if (!error && platform::writeFileAtomically(file_, object.dump(2) + "\n")) {
        return true;
    }
    log_("UserDefaults: could not write " + file_.string());
    return false;
}

}  // namespace platform
