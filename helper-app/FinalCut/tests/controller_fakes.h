/*
 * Stands in for what the panel's controller talks to: the host with its timeline, the web view and
 * the view a drag starts from. The fakes answer from values a test sets, and the timeline, web
 * view and drag source keep what they were asked for the test to compare. The timeline guards its
 * playhead and its records with one lock, because it may be called from another thread than the
 * test's. Its public fields have no lock, so a test sets them before calls can arrive.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>
#include <vector>

#include "foundation/mutex.h"
#include "helper-app/FinalCut/controller/panel_web_view.h"
#include "helper-app/FinalCut/host/fcpx_host.h"
#include "platform/desktop/desktop.h"
#include "platform/testing/recording_opener.h"

namespace quillery::fcp::testing {

using foundation::Json;

// A timeline whose answers a test sets, recording what it was asked and on which thread.
class FakeTimeline final : public FCPXTimeline {
  public:
    // Starts at zero and lasts 240 / 24 = 10 seconds.
    MediaTimeRange range{MediaTime::make(0, 24), MediaTime::make(240, 24)};
    int32_t frameRate = 0;  // when set, moves land on the nearest frame
    // Makes the first move slow, so that a test can see what happens to calls and controllers
    // while the host is busy.
    std::chrono::milliseconds firstMoveTakes{0};

    MediaTime playheadTime() override {
        note("playheadTime");
        const foundation::MutexLock lock(lock_);
        return playhead_;
    }
    MediaTimeRange sequenceTimeRange() override {
        note("sequenceTimeRange");
        return range;
    }
    MediaTime movePlayheadTo(MediaTime time) override {
        note("movePlayheadTo");
        bool first;
        {
            const foundation::MutexLock lock(lock_);
            moves_.push_back(time);
            first = moves_.size() == 1;
        }
        // Sleeps with the lock released, so a test can read the records meanwhile. The playhead
        // keeps its old value until the wait is over.
        if (first) {
            std::this_thread::sleep_for(firstMoveTakes);
        }
        // At 24 frames a second, 1.01 s is 24.24 frames, which rounds to 24, so the move ends at 1
        // s.
        const auto moved =
            frameRate > 0
                ? MediaTime::make(static_cast<int64_t>(std::round(time.seconds() * frameRate)),
                                  frameRate)
                : time;
        const foundation::MutexLock lock(lock_);
        playhead_ = moved;
        return moved;
    }
    void addTimelineObserver(std::weak_ptr<FCPXTimelineObserver> observer) override {
        observers.push_back(std::move(observer));
    }
    void removeTimelineObserver(const FCPXTimelineObserver* observer) override {
        // Observers that are already gone are dropped along with the given one; other live
        // observers stay.
        std::erase_if(observers, [observer](const auto& weak) {
            return weak.expired() || weak.lock().get() == observer;
        });
    }

    // Calls every observer's `callback` on a thread of its own, as the runtime may.
    void fire(void (FCPXTimelineObserver::*callback)()) {
        // The thread works on a copy of the list. Because of the join, each observer still alive
        // has been called when `fire` returns.
        std::thread([observers = observers, callback] {
            for (const auto& weak : observers) {
                if (auto observer = weak.lock()) {
                    (observer.get()->*callback)();
                }
            }
        }).join();
    }

    void setPlayhead(MediaTime time) {
        const foundation::MutexLock lock(lock_);
        playhead_ = time;
    }
    // Gives a copy made under the lock, as `calls()` and `threads()` do, so a test can go through
    // it while more calls arrive.
    std::vector<MediaTime> moves() {
        const foundation::MutexLock lock(lock_);
        return moves_;
    }
    std::vector<std::string> calls() {
        const foundation::MutexLock lock(lock_);
        return calls_;
    }
    std::vector<std::thread::id> threads() {
        const foundation::MutexLock lock(lock_);
        return threads_;
    }

    std::vector<std::weak_ptr<FCPXTimelineObserver>> observers;

  private:
    // Adds to both lists under one lock, so the same index in `calls_` and `threads_` describes
    // the same call.
    void note(const char* call) {
        const foundation::MutexLock lock(lock_);
        calls_.push_back(call);
        threads_.push_back(std::this_thread::get_id());
    }
    foundation::Mutex lock_;
    MediaTime playhead_ GUARDED_BY(lock_) = MediaTime::make(0, 24);
    std::vector<MediaTime> moves_ GUARDED_BY(lock_);
    std::vector<std::string> calls_ GUARDED_BY(lock_);
    std::vector<std::thread::id> threads_ GUARDED_BY(lock_);
};

class FakeHost final : public FCPXHost {
  public:
    // A null timeline makes a host that has nothing open.
    explicit FakeHost(std::shared_ptr<FCPXTimeline> timeline) : timeline_(std::move(timeline)) {}
    std::string name() override { return "Final Cut Pro"; }
    std::string versionString() override { return "11.1"; }
    std::string bundleIdentifier() override { return "com.apple.FinalCut"; }
    std::shared_ptr<FCPXTimeline> timeline() override { return timeline_; }

  private:
    std::shared_ptr<FCPXTimeline> timeline_;
};

// A host object of another kind than Final Cut Pro's.
class OtherHost final : public ProExtensionHost {};

// A web view that keeps what it was told: scripts evaluated, pages loaded.
class FakeWebView final : public platform::WebView {
  public:
    // Shared with the test, so what was recorded can still be read after the web view is
    // destroyed.
    struct Record {
        std::vector<std::string> scripts;
        std::vector<std::string> userScripts;
        std::vector<std::string> loadedFiles, readAccess, loadedHTML;
        std::shared_ptr<platform::ScriptMessageHandler> handler;
        // Not owned: usable only while the object that registered itself is alive.
        platform::NavigationDelegate* delegate = nullptr;
        bool inspectable = false;
    };
    explicit FakeWebView(std::shared_ptr<Record> record) : record_(std::move(record)) {}

    void addUserScript(const std::string& source) override {
        record_->userScripts.push_back(source);
    }
    void addScriptMessageHandler(const std::string&,
                                 std::shared_ptr<platform::ScriptMessageHandler> handler) override {
        record_->handler = std::move(handler);
    }
    void evaluateJavaScript(const std::string& script) override {
        record_->scripts.push_back(script);
    }
    void loadFile(const std::filesystem::path& file,
                  const std::filesystem::path& readAccess) override {
        record_->loadedFiles.push_back(file);
        record_->readAccess.push_back(readAccess);
    }
    void loadHTMLString(const std::string& html) override { record_->loadedHTML.push_back(html); }
    void reload() override {}
    void setInspectable(bool inspectable) override { record_->inspectable = inspectable; }
    void setDrawsBackground(bool) override {}
    void setNavigationDelegate(platform::NavigationDelegate* delegate) override {
        record_->delegate = delegate;
    }
    void setDragDestination(platform::DragDestination*) override {}

  private:
    std::shared_ptr<Record> record_;
};

// The events a fake web view was asked to push, as [name, payload] pairs.
inline std::vector<std::pair<std::string, Json>> events(const FakeWebView::Record& record) {
    // Scripts that do not start with exactly this text are skipped, so it has to match what the
    // controller evaluates or the events seem never to have been sent.
    const std::string prefix = "window.quilleryHost && window.quilleryHost._emit(";
    std::vector<std::pair<std::string, Json>> found;
    for (const auto& script : record.scripts) {
        if (script.rfind(prefix, 0) == 0) {
            std::string list = "[";
            // Keeps what lies between the prefix and the last character, the closing parenthesis.
            // Arguments `"dragexit",{}` become `["dragexit",{}]`, which parses as a JSON array of
            // name and payload.
            list.append(script, prefix.size(), script.size() - prefix.size() - 1).append("]");
            const auto pair = Json::parse(list);
            found.emplace_back(pair[0].get<std::string>(), pair[1]);
        }
    }
    return found;
}

// A view the drag starts from, with the event a test sets.
class FakeDragSourceView final : public DragSourceView {
  public:
    std::optional<PointerEvent> event;
    std::vector<DraggingItem> sessions;
    // Makes `beginDraggingSession` fail without keeping the item.
    bool refuses = false;

    std::optional<PointerEvent> currentEvent() override { return event; }
    bool beginDraggingSession(DraggingItem item, const PointerEvent&) override {
        if (refuses) {
            return false;
        }
        sessions.push_back(std::move(item));
        return true;
    }
};

using platform::testing::RecordingOpener;

}  // namespace quillery::fcp::testing
