#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {

// A scheduled piece of work that can still be called off.
class ScheduledWork {
  public:
    virtual ~ScheduledWork() = default;
    // Calls the work off if it has not run yet (for a repeating timer: stops it). Main thread only.
    virtual void cancel() = 0;
};

// The helper's main thread: work posted from any thread, delayed and repeating work, the time
// those are measured in, and the signals that ask the helper to end.
class MainQueue {
  public:
    using Work = std::function<void()>;
    // Given the signal's name: "SIGTERM", "SIGINT", "SIGHUP" or "SIGQUIT".
    using SignalHandler = std::function<void(const std::string& signalName)>;

    virtual ~MainQueue() = default;
    // Runs `work` on the main thread soon. Callable from any thread.
    virtual void post(Work work) = 0;
    // Runs `work` once, `seconds` from now. Main thread only.
    virtual std::shared_ptr<ScheduledWork> postAfter(double seconds, Work work) = 0;
    // Runs `work` every `seconds` until cancelled. Main thread only.
    virtual std::shared_ptr<ScheduledWork> repeatEvery(double seconds, Work work) = 0;
    // Monotonic seconds, the clock of `postAfter`.
    virtual double now() const = 0;
    // Runs `handler` on the main thread whenever the process receives SIGTERM, SIGINT, SIGHUP or
    // SIGQUIT, instead of ending the process; of the last three, those the process was started
    // with ignored (as under nohup) stay ignored. Once per process.
    virtual void onTerminationSignal(SignalHandler handler) = 0;
};

// The GLib main loop of the process's main thread.
class GLibMainQueue final : public MainQueue {
  public:
    GLibMainQueue();
    ~GLibMainQueue() override;
    void post(Work work) override;
    std::shared_ptr<ScheduledWork> postAfter(double seconds, Work work) override;
    std::shared_ptr<ScheduledWork> repeatEvery(double seconds, Work work) override;
    double now() const override;
    void onTerminationSignal(SignalHandler handler) override;

    // Runs the loop until `quit`.
    void run();
    void quit();

  private:
    struct Loop;
    std::unique_ptr<Loop> loop_;
};

}  // namespace platform
