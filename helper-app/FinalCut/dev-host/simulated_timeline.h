#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/mutex.h"
#include "helper-app/FinalCut/host/fcpx_host.h"
#include "platform/mainqueue/serial_queue.h"

namespace quillery::fcp::devhost {

// A timeline as Final Cut Pro keeps one: sequences at a frame rate, one of them active, and a
// playhead that lands on whole frames within the active sequence. Observers hear of changes on
// a thread of their own, as the extension runtime delivers them.
class SimulatedTimeline final : public FCPXTimeline {
  public:
    struct Sequence {
        std::string name;
        int32_t frameRate;
        int64_t startFrame;
        int64_t durationFrames;
    };
    struct State {
        Sequence sequence;
        size_t sequenceIndex;
        int64_t playheadFrame;
    };

    explicit SimulatedTimeline(std::vector<Sequence> sequences);
    // The development host's two sequences: two minutes at 24 fps from 0, and 30 s at 25 fps
    // from one hour.
    static std::shared_ptr<SimulatedTimeline> forDevelopment();
    ~SimulatedTimeline() override;

    MediaTime playheadTime() override;
    MediaTimeRange sequenceTimeRange() override;
    MediaTime movePlayheadTo(MediaTime time) override;
    void addTimelineObserver(std::weak_ptr<FCPXTimelineObserver> observer) override;
    void removeTimelineObserver(const FCPXTimelineObserver* observer) override;

    // What the editor's user does.
    void userMovesPlayhead(double seconds);
    void userActivatesSequence(size_t index);

    State state();
    size_t sequenceCount() const { return sequences_.size(); }
    size_t observerCount();
    // Called after every change, on the thread that made it.
    void onChange(std::function<void()> observer);
    // Waits until every observer call made so far has been delivered.
    void syncObservers() { notifications_.sync(); }

  private:
    using Callback = void (FCPXTimelineObserver::*)();
    int64_t nearestFrame(double seconds) const REQUIRES(lock_);  // within the active sequence
    void setPlayheadFrame(int64_t frame) EXCLUDES(lock_);
    void notify(std::vector<Callback> callbacks) EXCLUDES(lock_);

    const std::vector<Sequence> sequences_;
    // The timeline is called from the extension's queue and the window.
    foundation::Mutex lock_;
    size_t active_ GUARDED_BY(lock_) = 0;
    int64_t playheadFrame_ GUARDED_BY(lock_);
    std::vector<std::weak_ptr<FCPXTimelineObserver>> observers_ GUARDED_BY(lock_);
    std::function<void()> onChange_ GUARDED_BY(lock_);
    platform::SerialQueue notifications_;
};

// Final Cut Pro's host object as the development host presents it.
class SimulatedHost final : public FCPXHost {
  public:
    explicit SimulatedHost(std::shared_ptr<SimulatedTimeline> timeline)
        : timeline_(std::move(timeline)) {}

    std::string name() override { return "Final Cut Pro"; }
    std::string versionString() override { return "11.1 (development host)"; }
    std::string bundleIdentifier() override { return "com.apple.FinalCut"; }
    std::shared_ptr<FCPXTimeline> timeline() override { return timeline_; }

  private:
    std::shared_ptr<SimulatedTimeline> timeline_;
};

}  // namespace quillery::fcp::devhost
