#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/mainqueue/main_queue.h"
#include "platform/workspace/workspace.h"
#include "platform/workspace/workspace_observers.h"

namespace platform {

// Applications as processes seen in /proc, named by the executable's file name through a table
// ("resolve" is DaVinci Resolve). Scanned every second on the main queue, and on every call of
// `runningApplications`; changes are announced as launches and quits.
class ProcWorkspace final : public Workspace {
  public:
    // `table` maps an executable's file name to an application identifier.
    explicit ProcWorkspace(MainQueue& mainQueue,
                           std::map<std::string, std::string> table = defaultTable(),
                           std::string procRoot = "/proc");
    ~ProcWorkspace() override;

    static std::map<std::string, std::string> defaultTable();

    std::vector<RunningApplication> runningApplications() override;
    Token observeLaunches(Observer observer) override { return observers_.add(true, observer); }
    Token observeQuits(Observer observer) override { return observers_.add(false, observer); }
    void removeObserver(Token token) override { observers_.remove(token); }

    // Rescans now and announces what changed.
    void scan();

  private:
    // The listed applications by process id.
    using Found = std::map<int, RunningApplication>;
    // None when the processes could not be listed.
    std::optional<Found> read() const;

    std::map<std::string, std::string> table_;
    std::string procRoot_;
    Found known_;
    WorkspaceObservers observers_;
    std::shared_ptr<ScheduledWork> timer_;
};

}  // namespace platform
