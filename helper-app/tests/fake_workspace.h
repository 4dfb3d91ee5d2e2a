/*
 * Plays the workspace for tests: launch and quit change the application list first and notify the
 * observers after, so an observer that calls runningApplications from its callback gets the
 * changed list.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/workspace/workspace_observers.h"

namespace quillery::helper::testing {

// A workspace whose applications the test launches and quits.
class FakeWorkspace final : public platform::Workspace {
  public:
    std::vector<platform::RunningApplication> runningApplications() override {
        ++scans;
        return applications;
    }
    Token observeLaunches(Observer o) override { return observers.add(true, std::move(o)); }
    Token observeQuits(Observer o) override { return observers.add(false, std::move(o)); }
    void removeObserver(Token token) override { observers.remove(token); }

    void launch(int pid, const std::string& identifier) {
        applications.push_back({pid, identifier});
        observers.notify(true, applications.back());
    }
    void quit(int pid) {
        for (auto it = applications.begin(); it != applications.end(); ++it) {
            if (it->processIdentifier == pid) {
                // Copied because the erase destroys the element that `it` points to, and the
                // observers still need it. A pid that isn't in the list notifies nobody.
                const auto gone = *it;
                applications.erase(it);
                observers.notify(false, gone);
                return;
            }
        }
    }

    std::vector<platform::RunningApplication> applications;
    platform::WorkspaceObservers observers;
    int scans = 0;
};

}  // namespace quillery::helper::testing
