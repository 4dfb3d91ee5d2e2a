/*
 * Keeps the playhead as a whole frame number of the active sequence and turns it into time on
 * request. Moves from the extension and from the window both pass through nearestFrame and
 * setPlayheadFrame, and each change ends in notify. One mutex guards the mutable state, and it is
 * released before notify runs. The window's callback then runs at once on the calling thread,
 * while observers are called later from the serial queue.
 */
#include "helper-app/FinalCut/dev-host/simulated_timeline.h"

#include <algorithm>
#include <cmath>

namespace quillery::fcp::devhost {

// The playhead reads the member and not the moved-from argument, which works because sequences_ is
// declared first. An empty list makes at(0) throw std::out_of_range.
SimulatedTimeline::SimulatedTimeline(std::vector<Sequence> sequences)
    : sequences_(std::move(sequences)), playheadFrame_(sequences_.at(0).startFrame) {}

std::shared_ptr<SimulatedTimeline> SimulatedTimeline::forDevelopment() {
    // In frames, the first sequence runs from 0 to 2880, and the second starts at 90000 and lasts
    // 750, ending at 90750.
    return std::make_shared<SimulatedTimeline>(std::vector<Sequence>{
        {"Interview edit", 24, 0, int64_t{24} * 120},
        {"Promo cut", 25, int64_t{25} * 3600, int64_t{25} * 30},
    });
}

SimulatedTimeline::~SimulatedTimeline() {
    // Waits for queued observer calls, so they are delivered before the members go.
    notifications_.sync();
}

MediaTime SimulatedTimeline::playheadTime() {
    const foundation::MutexLock lock(lock_);
    return MediaTime::make(playheadFrame_, sequences_[active_].frameRate);
}

MediaTimeRange SimulatedTimeline::sequenceTimeRange() {
    const foundation::MutexLock lock(lock_);
    const auto& sequence = sequences_[active_];
    return {MediaTime::make(sequence.startFrame, sequence.frameRate),
            MediaTime::make(sequence.durationFrames, sequence.frameRate)};
}

MediaTime SimulatedTimeline::movePlayheadTo(MediaTime time) {
    // A NaN would pass through rounding and clamping, and converting it to an integer is
    // undefined, so the playhead stays put.
    if (!std::isfinite(time.seconds())) {
        return playheadTime();
    }
    int64_t frame;
    {
        // The lock covers just the conversion, since setPlayheadFrame takes the same lock itself.
        const foundation::MutexLock lock(lock_);
        frame = nearestFrame(time.seconds());
    }
    setPlayheadFrame(frame);
    // The caller gets the time after snapping: at 24 fps, 1.03 s is 24.72 frames, which gives
    // frame 25, or 25/24 s.
    return playheadTime();
}

void SimulatedTimeline::userMovesPlayhead(double seconds) {
    int64_t frame;
    {
        const foundation::MutexLock lock(lock_);
        frame = nearestFrame(seconds);
    }
    setPlayheadFrame(frame);
}

void SimulatedTimeline::userActivatesSequence(size_t index) {
    {
        const foundation::MutexLock lock(lock_);
        // An unknown index or the sequence already active changes nothing and notifies nobody.
        if (index >= sequences_.size() || index == active_) {
            return;
        }
        active_ = index;
        playheadFrame_ = sequences_[index].startFrame;
    }
    // Both fields are already updated, so an observer told of the new sequence can read its range
    // and playhead straight away.
    notify({&FCPXTimelineObserver::activeSequenceChanged,
            &FCPXTimelineObserver::sequenceTimeRangeChanged,
            &FCPXTimelineObserver::playheadTimeChanged});
}

int64_t SimulatedTimeline::nearestFrame(double seconds) const {
    const auto& sequence = sequences_[active_];
    // In the 25 fps sequence, 3600.5 s is frame 90012.5 and rounds to 90013, while 3700 s is 92500
    // and is clamped to 90750. The end frame itself is allowed. Clamping comes before the cast so
    // that huge values fit the integer.
    const double frame = std::round(seconds * sequence.frameRate);
    const auto first = static_cast<double>(sequence.startFrame);
    return static_cast<int64_t>(std::clamp(frame, first, first + sequence.durationFrames));
}

void SimulatedTimeline::setPlayheadFrame(int64_t frame) {
    {
        const foundation::MutexLock lock(lock_);
        playheadFrame_ = frame;
    }
    notify({&FCPXTimelineObserver::playheadTimeChanged});
}

SimulatedTimeline::State SimulatedTimeline::state() {
    const foundation::MutexLock lock(lock_);
    return {sequences_[active_], active_, playheadFrame_};
}

void SimulatedTimeline::addTimelineObserver(std::weak_ptr<FCPXTimelineObserver> observer) {
    const foundation::MutexLock lock(lock_);
    observers_.push_back(std::move(observer));
}

void SimulatedTimeline::removeTimelineObserver(const FCPXTimelineObserver* observer) {
    const foundation::MutexLock lock(lock_);
    // Observers that have since been destroyed are swept out in the same pass.
    std::erase_if(observers_, [observer](const auto& weak) {
        const auto strong = weak.lock();
        return !strong || strong.get() == observer;
    });
}

size_t SimulatedTimeline::observerCount() {
    const foundation::MutexLock lock(lock_);
    return observers_.size();
}

void SimulatedTimeline::onChange(std::function<void()> observer) {
    const foundation::MutexLock lock(lock_);
    onChange_ = std::move(observer);
}

void SimulatedTimeline::notify(std::vector<Callback> callbacks) {
    std::vector<std::weak_ptr<FCPXTimelineObserver>> observers;
    std::function<void()> onChange;
    {
        // Copies are taken under the lock and called outside it, so a callback may call back into
        // the timeline without deadlock. An observer removed after this point can still get this
        // notification.
        const foundation::MutexLock lock(lock_);
        observers = observers_;
        onChange = onChange_;
    }
    if (onChange) {
        onChange();
    }
    notifications_.async([observers = std::move(observers), callbacks = std::move(callbacks)] {
        for (const auto& weak : observers) {
            // The strong reference keeps the observer alive through its whole run of callbacks.
            if (const auto observer = weak.lock()) {
                for (const auto callback : callbacks) {
                    (observer.get()->*callback)();
                }
            }
        }
    });
}

}  // namespace quillery::fcp::devhost
