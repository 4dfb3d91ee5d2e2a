/*
 * Turns the workspace's launch and quit notes into one remembered flag per editor. Both kinds of
 * note take the same path: the rule drops foreign identifiers, a rescan computes the flag afresh,
 * and a log line and the observers follow only when it differs from the remembered value. The two
 * concrete watchers differ in their rule, their log prefix and whether they can be disabled.
 */
#include "helper-app/Sources/watchers/editor_watchers.h"

#include <algorithm>
#include <array>

namespace quillery::helper {

EditorWatcher::EditorWatcher(platform::Workspace& workspace, LogRotator& log, std::string logPrefix,
                             Rule rule, bool enabled)
    : workspace_(workspace), log_(log), logPrefix_(std::move(logPrefix)), rule_(std::move(rule)) {
    // A disabled watcher registers no observers and scans nothing, so launches and quits never
    // reach it.
    if (!enabled) {
        return;
    }
    auto onNote = [this](const platform::RunningApplication& application) {
        if (noteMatches(application)) {
            recompute();
        }
    };
    tokens_.push_back(workspace_.observeLaunches(onNote));
    tokens_.push_back(workspace_.observeQuits(onNote));
    // Picks up an editor that is already open. The flag starts false, so only a true result is
    // logged here.
    recompute();
}

EditorWatcher::~EditorWatcher() {
    // The registered callbacks capture this, so they must not outlive the watcher.
    for (auto token : tokens_) {
        workspace_.removeObserver(token);
    }
}

bool EditorWatcher::noteMatches(const platform::RunningApplication& application) const {
    return !application.bundleIdentifier.empty() && rule_(application.bundleIdentifier);
}

void EditorWatcher::recompute() {
    const auto applications = workspace_.runningApplications();
    const bool running = std::any_of(applications.begin(), applications.end(),
                                     [this](const auto& a) { return noteMatches(a); });
    if (running == running_) {
        return;
    }
    // Stored before the observers run, so that isRunning() already gives them the new value.
    running_ = running;
    log_.write(logPrefix_ + (running ? "true" : "false"));
    for (const auto& observer : observers_) {
        observer();
    }
}

PremiereWatcher::PremiereWatcher(platform::Workspace& workspace, LogRotator& log)
    : EditorWatcher(workspace, log, "PremiereWatcher: isPremiereRunning = ", matches, true) {}

bool PremiereWatcher::matches(const std::string& bundleIdentifier) {
    return bundleIdentifier.starts_with("com.adobe.PremierePro");
}

FinalCutWatcher::FinalCutWatcher(platform::Workspace& workspace, bool enabled, LogRotator& log)
    : EditorWatcher(workspace, log, "FinalCutWatcher: isFinalCutRunning = ", matches, enabled) {}

bool FinalCutWatcher::matches(const std::string& bundleIdentifier) {
    static constexpr std::array<const char*, 3> bundleIDs = {
        "com.apple.FinalCutApp", "com.apple.FinalCut", "com.apple.FinalCutTrial"};
    return std::any_of(bundleIDs.begin(), bundleIDs.end(),
                       [&](const char* id) { return bundleIdentifier == id; });
}

}  // namespace quillery::helper
