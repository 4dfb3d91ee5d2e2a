#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/mainqueue/main_queue.h"

namespace platform {

struct RunningApplication {
    int processIdentifier = 0;
    std::string bundleIdentifier;  // empty when the application has none
};

// The running applications and their launch and quit notifications, delivered on the main queue.
class Workspace {
  public:
    using Observer = std::function<void(const RunningApplication&)>;
    using Token = uint64_t;

    virtual ~Workspace() = default;
    virtual std::vector<RunningApplication> runningApplications() = 0;
    virtual Token observeLaunches(Observer observer) = 0;
    virtual Token observeQuits(Observer observer) = 0;
    virtual void removeObserver(Token token) = 0;
};

// What the observers of a workspace share: registration and delivery.
class WorkspaceObservers {
  public:
    Workspace::Token add(bool launches, Workspace::Observer observer);
    void remove(Workspace::Token token);
    void notify(bool launched, const RunningApplication& application);

  private:
    struct Entry {
        bool launches;
        Workspace::Observer observer;
    };
    Workspace::Token next_ = 1;
    std::map<Workspace::Token, Entry> entries_;
};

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
    std::map<int, RunningApplication> read() const;

    std::map<std::string, std::string> table_;
    std::string procRoot_;
    std::map<int, RunningApplication> known_;
    WorkspaceObservers observers_;
    std::shared_ptr<ScheduledWork> timer_;
};

}  // namespace platform
