#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/json.h"
#include "foundation/lifetime.h"
#include "helper-app/Sources/autoconnect/resolve_auto_connect.h"
#include "helper-app/Sources/logging/log_rotator.h"
#include "helper-app/Sources/places/editor_places.h"
#include "helper-app/Sources/watchers/editor_watchers.h"
#include "platform/defaults/user_defaults.h"
#include "platform/http/http_client.h"
#include "platform/mainqueue/main_queue.h"
#include "platform/workspace/workspace.h"

namespace quillery::helper {

// DaVinci Resolve's presence, and while it runs the local server's Resolve bridge registry,
// polled once a second. A changed registry is published and handed to `onRegistryChange`; every
// poll result goes on to the auto-connect step. Main thread.
class ResolveWatcher {
  public:
    static constexpr const char* kBundleIdentifier = "com.blackmagic-design.DaVinciResolve";
    static constexpr const char* kAutoConnectKey = "QuilleryResolveAutoConnect";
    static constexpr double kPollSeconds = 1.0;
    static constexpr int kRegistryStatus = 200;
    // The server's registry at the port the helper starts the server on.
    static std::string defaultRegistryURL();

    struct Environment {
        platform::MainQueue& mainQueue;
        platform::Workspace& workspace;
        platform::HttpClient& http;
        platform::UserDefaults& defaults;
        LogRotator& log = HelperLog::shared();
        std::string registryURL = defaultRegistryURL();
        // Seconds since 1970-01-01 UTC.
        std::function<double()> wallClock = systemWallClock;
        // Starts the connector inside Resolve; without one nothing is started.
        std::shared_ptr<platform::ConnectorLauncher> connectorLauncher = nullptr;
        ResolveAutoConnect::Delays autoConnectDelays = {};
    };

    ResolveWatcher(Environment environment, bool enabled);
    ~ResolveWatcher();
    ResolveWatcher(const ResolveWatcher&) = delete;
    ResolveWatcher& operator=(const ResolveWatcher&) = delete;

    bool isResolveRunning() const { return presence_.isRunning(); }
    const std::optional<foundation::Json>& registry() const { return registry_; }
    int64_t openSeq() const { return openSeq_; }
    std::optional<double> launchedAt() const { return launchedAt_; }
    // Called after every change of `isResolveRunning`, after the watcher's own reaction.
    void onRunningChange(std::function<void()> observer);
    // Called with each applied registry.
    void setOnRegistryChange(std::function<void(const foundation::Json&)> callback) {
        onRegistryChange_ = std::move(callback);
    }

    // Resolve's executable or its desktop entry at one of the platform's places.
    static bool isInstalled(const EditorPlaces& places = EditorPlaces::forThisPlatform());
    // The user's switch, read afresh on every call: on unless set to false.
    static bool autoConnectEnabled(const platform::UserDefaults& defaults);
    // The registry in a response: its body when the status is 200 and the body a JSON object
    // nested no deeper than documents from outside may be, with an unusable bridge made null.
    static std::optional<foundation::Json> registryFrom(const platform::HttpResponse& response);
    // "pid/port/openSeq/epoch", with "-" for a missing pid or port and "" for a missing epoch:
    // what makes a registry a change.
    static std::string changeKey(const foundation::Json& registry);

    // One attempt to start the connector inside Resolve, off the main thread; `completion`
    // (outcome, log line) runs on the main queue.
    void connectInResolve(const std::string& reason, bool log,
                          ResolveConnectorStarter::Completion completion = {});
    // Waits for the connect attempts still running, for a helper about to exit.
    void waitForConnects();

    void apply(const foundation::Json& registry);
    void tick();
    void stopPoll();

  private:
    static double systemWallClock();
    void runningChanged();
    void startPoll();
    void pollCompleted(const std::optional<foundation::Json>& registry);

    // The auto-connect state machine's entry points.
    void acReset(double now);
    void maybeAutoConnect(const std::optional<foundation::Json>& registry);

    Environment env_;
    EditorWatcher presence_;
    std::optional<foundation::Json> registry_;
    int64_t openSeq_ = 0;
    std::function<void(const foundation::Json&)> onRegistryChange_;
    std::optional<double> launchedAt_;
    std::shared_ptr<platform::ScheduledWork> poll_;
    bool polling_ = false;
    std::string lastKey_;
    std::unique_ptr<ResolveConnectorStarter> connector_;
    std::unique_ptr<ResolveAutoConnect> autoConnect_;
    foundation::Lifetime lifetime_;
};

}  // namespace quillery::helper
