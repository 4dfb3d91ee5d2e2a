/*
 * Finds known applications by reading each process's executable link and looking its file name up
 * in a table. read takes a snapshot keyed by process id, and scan compares it with the previous
 * one in known_ to announce launches and quits. A repeating timer and runningApplications both go
 * through scan, so they share that one record of what has been announced.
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

// read() uses table_ and procRoot_, so known_ must stay declared after them. Filling it here means
// that applications already running are not announced as launches.
ProcWorkspace::ProcWorkspace(MainQueue& mainQueue, std::map<std::string, std::string> table,
                             std::string procRoot)
    : table_(std::move(table)), procRoot_(std::move(procRoot)), known_(read()) {
    timer_ = mainQueue.repeatEvery(1.0, [this] { scan(); });
}

ProcWorkspace::~ProcWorkspace() {
    // The timer's callback captures this object, so it must not outlive it.
    if (timer_) {
        timer_->cancel();
    }
}

std::map<int, RunningApplication> ProcWorkspace::read() const {
    std::map<int, RunningApplication> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(procRoot_, error)) {
        const auto name = entry.path().filename().string();
        // Process folders are named by number: "1234" passes, "self" does not.
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) {
            continue;
        }
        char target[PATH_MAX];
        const auto exe = entry.path() / "exe";
        // readlink writes no terminating zero, hence the explicit length below. It fails for a
        // process that has just ended or whose link may not be read, and such a process is passed
        // over.
        const ssize_t length = ::readlink(exe.c_str(), target, sizeof target - 1);
        if (length <= 0) {
            continue;
        }
        auto file = std::filesystem::path(std::string(target, static_cast<size_t>(length)))
                        .filename()
                        .string();
        // Linux adds this suffix when the executable was removed or replaced while running:
        // "resolve (deleted)" is looked up as "resolve".
        if (const auto deleted = file.rfind(" (deleted)"); deleted != std::string::npos) {
            file.erase(deleted);
        }
        if (auto mapped = table_.find(file); mapped != table_.end()) {
            const int pid = std::stoi(name);
            found[pid] = {pid, mapped->second};
        }
    }
    return found;
}

void ProcWorkspace::scan() {
    auto now = read();
    // known_ is updated before any observer runs, so an observer that calls runningApplications
    // does not have the same changes announced again. The loops walk local copies, which such a
    // nested scan leaves alone.
    const auto before = std::exchange(known_, now);
    for (const auto& [pid, application] : now) {
        if (!before.count(pid)) {
            observers_.notify(true, application);
        }
    }
    for (const auto& [pid, application] : before) {
        if (!now.count(pid)) {
            observers_.notify(false, application);
        }
    }
}

std::vector<RunningApplication> ProcWorkspace::runningApplications() {
    // May call observers before this returns.
    scan();
    std::vector<RunningApplication> applications;
    for (const auto& [pid, application] : known_) {
        applications.push_back(application);
    }
    return applications;
}

}  // namespace platform
