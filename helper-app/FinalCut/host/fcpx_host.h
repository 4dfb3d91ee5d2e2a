#pragma once

#include <memory>
#include <string>

#include "helper-app/FinalCut/host/media_time.h"

namespace quillery::fcp {

// What the extension relies on of the editor that shows it: the host object that the workflow
// extension runtime hands over, and its timeline. A real editor and the development host both
// implement these.

// Told when the timeline changes. The host may call these on any thread.
class FCPXTimelineObserver {
  public:
    virtual ~FCPXTimelineObserver() = default;
    virtual void playheadTimeChanged() = 0;
    virtual void sequenceTimeRangeChanged() = 0;
    virtual void activeSequenceChanged() = 0;
};

// The active sequence of the host's timeline. The calls may block; callable from any thread.
class FCPXTimeline {
  public:
    virtual ~FCPXTimeline() = default;
    virtual MediaTime playheadTime() = 0;
    virtual MediaTimeRange sequenceTimeRange() = 0;
    // Moves the playhead as near `time` as the host allows; gives where it ended up.
    virtual MediaTime movePlayheadTo(MediaTime time) = 0;
    // The host holds observers weakly: one that is gone is never called.
    virtual void addTimelineObserver(std::weak_ptr<FCPXTimelineObserver> observer) = 0;
    virtual void removeTimelineObserver(const FCPXTimelineObserver* observer) = 0;
};

// Any host of workflow extensions.
class ProExtensionHost {
  public:
    virtual ~ProExtensionHost() = default;
};

// Final Cut Pro's host object.
class FCPXHost : public ProExtensionHost {
  public:
    virtual std::string name() = 0;
    virtual std::string versionString() = 0;
    virtual std::string bundleIdentifier() = 0;
    // Nothing when no timeline is open.
    virtual std::shared_ptr<FCPXTimeline> timeline() = 0;
};

// The host object of this process, or nothing when no host has connected.
std::shared_ptr<ProExtensionHost> ProExtensionHostSingleton();
// Set once by the extension's entry when a host loads it.
void setProExtensionHostSingleton(std::shared_ptr<ProExtensionHost> host);

}  // namespace quillery::fcp
