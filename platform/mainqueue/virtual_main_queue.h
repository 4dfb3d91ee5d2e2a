#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/mutex.h"
#include "platform/mainqueue/main_queue.h"

namespace platform {

// A main queue on a clock that only moves when told to: minutes of delays run in an instant.
// Work runs on the thread that calls `runUntilIdle` or `advance`.
class VirtualMainQueue final : public MainQueue {
  public:
    void post(Work work) override;
    std::shared_ptr<ScheduledWork> postAfter(double seconds, Work work) override;
    std::shared_ptr<ScheduledWork> repeatEvery(double seconds, Work work) override;
    double now() const override { return now_; }
    void onTerminationSignal(SignalHandler handler) override {
        terminationHandler_ = std::move(handler);
    }

    // Runs everything that is due now, including work that due work posts.
    void runUntilIdle();
    // Moves the clock forward, running each piece of work at its own time, in order.
    void advance(double seconds);
    // Delivers a signal that asks the process to end.
    void raiseTerminationSignal(const std::string& signalName = "SIGTERM");
    // Seconds until the next scheduled work, if any.
    std::optional<double> nextDelay() const;

  private:
    class Handle;
    std::shared_ptr<Handle> schedule(double at, double period, Work work);
    bool runNextDue(double until);

    double now_ = 0;
    uint64_t sequence_ = 0;
    // Work may be posted from any thread; the clock and the timers belong to the running thread.
    foundation::Mutex postedLock_;
    std::vector<Work> posted_ GUARDED_BY(postedLock_);
    std::map<std::pair<double, uint64_t>, std::shared_ptr<Handle>> timers_;
    SignalHandler terminationHandler_;
};

}  // namespace platform
