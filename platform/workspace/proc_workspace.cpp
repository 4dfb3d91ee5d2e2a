/*
 * Lists the numeric folders of a proc tree and looks up the file name behind each process's exe
 * link in a table. The constructor takes a first listing as the starting state; each later scan
 * that succeeds replaces it and announces the differences by process id, launches before quits.
 * The timer and runningApplications both go through scan, so asking for the list can itself call
 * observers.
 */
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <utility>

#include "platform/workspace/proc_workspace.h"

namespace platform {

std::map<std::string, std::string> ProcWorkspace::defaultTable() {
    return {
        {"resolve", "com.blackmagic-design.DaVinciResolve"},
        // Stand-ins for the editors that do not run on Linux, for development and tests.
        {"Adobe Premiere Pro", "com.adobe.PremierePro.25"},
        {"Final Cut Pro", "com.apple.FinalCut"},
        {"Final Cut Pro Trial", "com.apple.FinalCutTrial"},
        {"Final Cut Camera", "com.apple.FinalCutCamera"},
    };
}

// The first listing goes straight into known_, so applications already running are not announced
// as launches. read() needs table_ and procRoot_, which are declared before known_ and so
// initialised first.
ProcWorkspace::ProcWorkspace(MainQueue& mainQueue, std::map<std::string, std::string> table,
                             std::string procRoot)
    : table_(std::move(table)), procRoot_(std::move(procRoot)), known_(read().value_or(Found{})) {
    timer_ = mainQueue.repeatEvery(1.0, [this] { scan(); });
}

ProcWorkspace::~ProcWorkspace() {
    // The timer's callback captures this, so it is cancelled before the members go.
    if (timer_) {
        timer_->cancel();
    }
}

std::optional<ProcWorkspace::Found> ProcWorkspace::read() const {
    Found found;
    std::error_code error;
    // A failed open or increment sets error and ends the loop; the check after it then discards
    // the partial listing.
    for (std::filesystem::directory_iterator entry(procRoot_, error), end; !error && entry != end;
         entry.increment(error)) {
        const auto name = entry->path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) {
            continue;
        }
        char target[PATH_MAX];
        const auto exe = entry->path() / "exe";
        const ssize_t length = ::readlink(exe.c_str(), target, sizeof target - 1);
        if (length <= 0) {
            continue;
        }
        auto file = std::filesystem::path(std::string(target, static_cast<size_t>(length)))
                        .filename()
                        .string();
        // Linux adds this suffix to the link once the running executable's file is removed, and
        // "resolve (deleted)" must still match "resolve".
        if (const auto deleted = file.rfind(" (deleted)"); deleted != std::string::npos) {
            file.erase(deleted);
        }
        if (auto mapped = table_.find(file); mapped != table_.end()) {
            const int pid = std::stoi(name);
            found[pid] = {pid, mapped->second};
        }
    }
    if (error) {
        return std::nullopt;
    }
    return found;
}

void ProcWorkspace::scan() {
    // A scan that could not list the processes says nothing about them: what was known stays,
    // rather than every editor seeming to quit.
    auto now = read();
    if (!now) {
        return;
    }
    // known_ is updated before any observer runs and the loops walk local maps, so an observer may
    // call runningApplications without disturbing them.
    const auto before = std::exchange(known_, *now);
    for (const auto& [pid, application] : *now) {
        if (!before.count(pid)) {
            observers_.notify(true, application);
        }
    }
    for (const auto& [pid, application] : before) {
        if (!now->count(pid)) {
            observers_.notify(false, application);
        }
    }
}

std::vector<RunningApplication> ProcWorkspace::runningApplications() {
    scan();
    std::vector<RunningApplication> applications;
    for (const auto& [pid, application] : known_) {
        applications.push_back(application);
    }
    return applications;
}

}  // namespace platform
