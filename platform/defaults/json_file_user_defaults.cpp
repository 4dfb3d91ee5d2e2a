#include <sys/stat.h>

#include <cerrno>
#include <iostream>
#include <system_error>

#include "foundation/json_limits.h"
#include "platform/defaults/user_defaults.h"
#include "platform/files/atomic_file.h"
#include "platform/files/xdg_base_folders.h"

namespace platform {

namespace fs = std::filesystem;
using foundation::Json;

namespace {

// A name that cannot be looked at is taken as free: the move onto it then fails and says why,
// where looking on would never end.
fs::path firstFreeAside(const fs::path& file) {
    for (int n = 1;; ++n) {
        fs::path candidate = file;
        candidate += ".corrupt-" + std::to_string(n);
        std::error_code unknown;
        if (!fs::exists(candidate, unknown)) {
            return candidate;
        }
    }
}

}  // namespace

JsonFileUserDefaults::JsonFileUserDefaults(const std::string& program, Log log)
    : JsonFileUserDefaults(folder() / (program + ".json"), std::move(log)) {}

// An empty `log` is replaced here, so the other methods call log_ without checking it.
JsonFileUserDefaults::JsonFileUserDefaults(fs::path file, Log log, Read read)
    : file_(std::move(file)),
      log_(log ? std::move(log) : [](const std::string& line) { std::cerr << line << '\n'; }),
      read_(std::move(read)) {}

fs::path JsonFileUserDefaults::folder() {
    return XdgBaseFolders::config() / "Quillery";
}

std::optional<Json> JsonFileUserDefaults::value(const std::string& key) const {
    const foundation::MutexLock lock(mutex_);
    auto object = load();
    if (!object) {
        return std::nullopt;
    }
    auto found = object->find(key);
    if (found == object->end()) {
        return std::nullopt;
    }
    // A key stored as JSON null is found and returned as null, which differs from having no value.
    return *found;
}

// Loading, changing and storing happen under one lock, so two threads setting different keys
// through this object do not undo each other.
bool JsonFileUserDefaults::set(const std::string& key, const Json& value) {
    const foundation::MutexLock lock(mutex_);
    auto object = load();
    if (!object) {
        log_("UserDefaults: not saving " + key + ": " + file_.string() + " could not be read");
        return false;
    }
    (*object)[key] = value;
    return store(*object);
}

bool JsonFileUserDefaults::remove(const std::string& key) {
    const foundation::MutexLock lock(mutex_);
    auto object = load();
    if (!object) {
        log_("UserDefaults: not removing " + key + ": " + file_.string() + " could not be read");
        return false;
    }
    // Removing an absent key succeeds without a write, which leaves the file and its times alone.
    if (object->erase(key) == 0) {
        return true;
    }
    return store(*object);
}

// The object in the file; an empty object when there is no file or it held no object (then set
// aside); none when the file exists but cannot be read or set aside, so a write would lose it.
// A version already read gives what it gave then.
std::optional<Json> JsonFileUserDefaults::load() const {
    struct stat status {};
    if (::stat(file_.c_str(), &status) != 0) {
        // Forgets the version so that the file is read afresh when it can be reached again.
        cachedVersion_.reset();
        if (errno == ENOENT || errno == ENOTDIR) {
            problemReported_ = false;
            return Json::object();
        }
        return readAndParse();  // which says why
    }
    const auto nanoseconds = [](const timespec& time) {
        return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    };
    // A file renamed into place differs by inode. An edit that keeps the size and puts the
    // modification time back still moves the change time, as does a change of permissions.
    const Version version{status.st_dev, status.st_ino, static_cast<std::uintmax_t>(status.st_size),
                          nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
    // An unreadable result is kept as well, so a bad file is not read again until its version
    // changes.
    if (cachedVersion_ != version) {
        // Noted before the read: a change made while it runs is a new version next time.
        cached_ = readAndParse();
        cachedVersion_ = version;
    }
    return cached_;
}

std::optional<Json> JsonFileUserDefaults::readAndParse() const {
    const auto read = read_(file_, kMaxBytes);
    switch (read.outcome) {
        // The file can still vanish between the `stat` and this read.
        case BoundedRead::Outcome::missing:
            problemReported_ = false;
            return Json::object();
        case BoundedRead::Outcome::read:
            break;
        case BoundedRead::Outcome::notRegular:
        case BoundedRead::Outcome::tooLarge:
        case BoundedRead::Outcome::unreadable:
            reportOnce("UserDefaults: cannot read " + file_.string() + ": " + read.reason);
            return std::nullopt;
    }
    auto parsed = foundation::parseJsonWithin(read.contents);
    if (parsed && parsed->is_object()) {
        problemReported_ = false;
        return parsed;
    }
    // A file such as "[1]" parses but is no object, so it comes here too. It counts as empty only
    // once it has been moved; otherwise none keeps the next set() from overwriting it.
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
    // Logged directly, since the file is moved away and the same one cannot be met on the next
    // call.
    log_("UserDefaults: " + file_.string() + " holds no JSON object; read as empty, kept as " +
         aside.string());
    return true;
}

// One flag covers all problems, so a second, different one stays quiet until a missing file or a
// good read clears it.
void JsonFileUserDefaults::reportOnce(const std::string& line) const {
    if (!problemReported_) {
        problemReported_ = true;
        log_(line);
    }
}

bool JsonFileUserDefaults::store(const Json& object) {
    cachedVersion_.reset();
    const auto error = platform::writeFileAtomicallyInItsFolder(file_, object.dump(2) + "\n");
    if (!error) {
        return true;
    }
    log_("UserDefaults: could not write " + file_.string() + ": " + error.message());
    return false;
}

}  // namespace platform
