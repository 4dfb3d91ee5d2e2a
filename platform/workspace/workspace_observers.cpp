/*
 * Keeps launch and quit observers in one map under rising tokens, so walking the map follows
 * registration order. notify collects the matching tokens first and looks each up again before its
 * call, so an observer removed meanwhile is skipped and one added meanwhile waits for the next
 * notification.
 */
#include "platform/workspace/workspace_observers.h"

#include <vector>

namespace platform {

Workspace::Token WorkspaceObservers::add(bool launches, Workspace::Observer observer) {
    const auto token = next_++;
    entries_[token] = {launches, std::move(observer)};
    return token;
}

void WorkspaceObservers::remove(Workspace::Token token) {
    entries_.erase(token);
}

void WorkspaceObservers::notify(bool launched, const RunningApplication& application) {
    // An observer may remove itself or others while being notified.
    std::vector<Workspace::Token> tokens;
    for (const auto& [token, entry] : entries_) {
        if (entry.launches == launched) {
            tokens.push_back(token);
        }
    }
    for (auto token : tokens) {
        if (auto found = entries_.find(token); found != entries_.end()) {
            // Copied, since the observer may erase its own entry while running.
            auto observer = found->second.observer;
            observer(application);
        }
    }
}

}  // namespace platform
