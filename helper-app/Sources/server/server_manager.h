#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contracts/local_server.h"
#include "foundation/lifetime.h"
#include "helper-app/Sources/logging/log_rotator.h"
#include "helper-app/Sources/server/server_status.h"
#include "helper-app/Sources/server/stderr_tail.h"
#include "platform/mainqueue/main_queue.h"
#include "platform/process/child_process.h"
#include "platform/process/current_process.h"

namespace quillery::helper {

// Keeps the local server running as the helper's only child: pre-flight checks, the child's
// environment and log, restarts after crashes with a growing delay, and stopping. Main thread.
class ServerManager {
  public:
    static constexpr int kPort = contract::kServerPort;
    static constexpr double kBackoffSchedule[] = {1, 2, 4, 8, 16, 30};
    static constexpr double kStableSeconds = 60;
    static constexpr double kKillAfterSeconds = 2;
    static constexpr double kRestartDelaySeconds = 0.2;
    static constexpr const char* kDefaultPath = "/usr/local/bin:/opt/homebrew/bin:/usr/bin:/bin";

    using PathProvider = std::function<std::string()>;

    ServerManager(platform::MainQueue& mainQueue, std::filesystem::path nodeURL,
                  std::filesystem::path serverScriptURL, int port = kPort,
                  LogRotator& helperLog = HelperLog::shared(), PathProvider path = {});
    ~ServerManager();

    void start();
    void stop(const ServerStatus& finalStatus);
    void restart();
    // Kills a child that is still running (with everything it started), for a helper about to
    // exit: no server outlives the helper.
    void killForExit();

    const ServerStatus& status() const { return status_; }
    void setStatus(ServerStatus status);
    void onStatusChange(std::function<void()> observer) {
        observers_.push_back(std::move(observer));
    }

    bool isPortInUse() const;
    int64_t restartAttempt() const { return restartAttempt_; }
    std::shared_ptr<platform::ChildProcess> process() const { return process_; }

  private:
    void handleTermination(const std::shared_ptr<platform::ChildProcess>& child,
                           platform::Termination termination);
    void armResetTimer();
    // The delayed start of a crash restart or a user-requested restart; a stop calls it off.
    void startAfter(double seconds);
    void cancel(std::shared_ptr<platform::ScheduledWork>& work);
    std::optional<std::string> preflightProblem() const;
    std::vector<std::string> childEnvironment(const std::string& path) const;

    platform::MainQueue& mainQueue_;
    std::filesystem::path nodeURL_;
    std::filesystem::path serverScriptURL_;
    // The secret the server asks of every caller but the registry's poll: new at each helper
    // start, handed to the server in its environment only (the server writes it where the
    // connector and the panels can read it, and nobody else).
    const std::string token_ = platform::secretHex(32);
    int port_;
    LogRotator& log_;
    PathProvider path_;

    ServerStatus status_ = ServerStatus::stopped();
    std::shared_ptr<platform::ChildProcess> process_;
    bool stopRequested_ = false;
    ServerStatus stopFinalStatus_ = ServerStatus::stopped();
    int64_t restartAttempt_ = 0;
    std::shared_ptr<platform::ScheduledWork> resetWorkItem_;
    std::shared_ptr<platform::ScheduledWork> pendingStart_;
    // Where the child's output goes; shared with the child's watching thread, which may outlive
    // the manager (a pending kill holds the child).
    struct ChildOutput {
        LogRotator serverLog{"server.log"};
        StderrTail stderrTail;
    };
    std::shared_ptr<ChildOutput> output_ = std::make_shared<ChildOutput>();
    std::vector<std::function<void()>> observers_;
    // Callbacks do nothing once the manager is gone.
    foundation::Lifetime lifetime_;
};

}  // namespace quillery::helper
