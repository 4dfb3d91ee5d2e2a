/*
 * Keeps a simulated clock, a list of posted work and a map of timers ordered by due time.
 * runUntilIdle() and advance() both loop on runNextDue(), which runs posted work first and
 * otherwise takes the earliest timer and moves the clock to it.
 */
#include "platform/mainqueue/virtual_main_queue.h"

namespace platform {

class VirtualMainQueue::Handle final : public ScheduledWork {
  public:
    Handle(Work work, double period) : work(std::move(work)), period(period) {}
    void cancel() override { cancelled = true; }
    Work work;
    double period;  // 0 for work that runs once
    bool cancelled = false;
};

void VirtualMainQueue::post(Work work) {
    foundation::MutexLock guard(postedLock_);
    posted_.push_back(std::move(work));
}

std::shared_ptr<VirtualMainQueue::Handle> VirtualMainQueue::schedule(double at, double period,
                                                                     Work work) {
    auto handle = std::make_shared<Handle>(std::move(work), period);
    // The sequence number keeps timers with equal due times apart and in the order they were
    // scheduled.
    timers_[{at, sequence_++}] = handle;
    return handle;
}

std::shared_ptr<ScheduledWork> VirtualMainQueue::postAfter(double seconds, Work work) {
    return schedule(now_ + std::max(0.0, seconds), 0, std::move(work));
}

std::shared_ptr<ScheduledWork> VirtualMainQueue::repeatEvery(double seconds, Work work) {
    return schedule(now_ + seconds, seconds, std::move(work));
}

bool VirtualMainQueue::runNextDue(double until) {
    std::vector<Work> posted;
    {
        foundation::MutexLock guard(postedLock_);
        // Swapped out so that the work runs without the lock: it may call post() itself, and the
        // next call picks that up.
        posted.swap(posted_);
    }
    if (!posted.empty()) {
        for (auto& work : posted) {
            work();
        }
        return true;
    }
    if (timers_.empty() || timers_.begin()->first.first > until) {
        return false;
    }
    auto [key, handle] = *timers_.begin();
    timers_.erase(timers_.begin());
    now_ = std::max(now_, key.first);
    if (handle->cancelled) {
        return true;
    }
    // Put back before the work runs, so the work can cancel its own handle and the next turn is
    // then skipped. With a period of 5, a turn at 5 files the next at 10.
    if (handle->period > 0) {
        timers_[{now_ + handle->period, sequence_++}] = handle;
    }
    handle->work();
    return true;
}

void VirtualMainQueue::runUntilIdle() {
    while (runNextDue(now_)) {
    }
}

void VirtualMainQueue::advance(double seconds) {
    const double until = now_ + seconds;
    while (runNextDue(until)) {
    }
    // The last timer may fall short of the target: with a single one due at 3, advance(10) from 0
    // has only reached 3 here.
    now_ = until;
}

void VirtualMainQueue::raiseTerminationSignal(const std::string& signalName) {
    if (terminationHandler_) {
        terminationHandler_(signalName);
    }
}

std::optional<double> VirtualMainQueue::nextDelay() const {
    for (const auto& [key, handle] : timers_) {
        if (!handle->cancelled) {
            return key.first - now_;
        }
    }
    return std::nullopt;
}

}  // namespace platform
