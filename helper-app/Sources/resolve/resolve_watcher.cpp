/*
 * Turns Resolve's running flag into a once-a-second poll of the local server's registry and
 * publishes what changed. A launch starts the poll; each tick sends one request, and the parsed
 * answer travels over the main queue to pollCompleted, which applies it and then feeds the
 * auto-connect step. Applying compares a change key, so a repeated state goes no further. A quit
 * stops the poll and applies a made-up registry without a bridge, so listeners learn of it through
 * the same path.
 */
#include "helper-app/Sources/resolve/resolve_watcher.h"

#include <chrono>

#include "contracts/local_server.h"
#include "foundation/json_limits.h"
#include "foundation/utf8.h"
#include "helper-app/Sources/installers/resolve_presence.h"
#include "helper-app/Sources/resolve/registry.h"

namespace quillery::helper {

using foundation::Json;

ResolveWatcher::ResolveWatcher(Environment environment, bool enabled)
    : env_(std::move(environment)),
      presence_(
          env_.workspace, env_.log, "ResolveWatcher: isResolveRunning = ",
          [](const std::string& identifier) { return identifier == kBundleIdentifier; }, enabled) {
    if (env_.connectorLauncher) {
        // The starter comes first because the auto-connect environment is built from it. It is
        // also declared earlier in the class, so it is destroyed after autoConnect_.
        connector_ = std::make_unique<ResolveConnectorStarter>(env_.mainQueue,
                                                               env_.connectorLauncher, env_.log);
        autoConnect_ = std::make_unique<ResolveAutoConnect>(ResolveAutoConnect::Environment{
            env_.mainQueue, *connector_, env_.log,
            [this] { return autoConnectEnabled(env_.defaults); },
            [this] { return launchedAt_.has_value(); }, env_.wallClock, env_.autoConnectDelays});
    }
    presence_.onChange([this] { runningChanged(); });
    // Resolve already running: the flag turned true during construction, before the hook above.
    if (presence_.isRunning()) {
        runningChanged();
    }
}

ResolveWatcher::~ResolveWatcher() {
    if (poll_) {
        poll_->cancel();
    }
}

void ResolveWatcher::onRunningChange(std::function<void()> observer) {
    // The constructor registers the watcher's own hook first, so an observer added here finds
    // launchedAt and the poll already updated.
    presence_.onChange(std::move(observer));
}

double ResolveWatcher::systemWallClock() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string ResolveWatcher::defaultRegistryURL() {
    return "http://localhost:" + std::to_string(contract::kServerPort) + "/api/resolve/bridge";
}

bool ResolveWatcher::isInstalled(const EditorPlaces& places) {
    return installers::resolveInstalledAt(places);
}

bool ResolveWatcher::autoConnectEnabled(const platform::UserDefaults& defaults) {
    return defaults.boolean(kAutoConnectKey).value_or(true);
}

void ResolveWatcher::runningChanged() {
    if (presence_.isRunning()) {
        // Two clocks are in use: launchedAt_ is wall time, while acReset takes the main queue's
        // own time.
        launchedAt_ = env_.wallClock();
        acReset(env_.mainQueue.now());
        startPoll();
    } else {
        // Cleared before stopPoll, which may call onRegistryChange_: that callback then already
        // sees no launch time.
        launchedAt_.reset();
        stopPoll();
    }
}

void ResolveWatcher::startPoll() {
    if (poll_) {
        return;
    }
    poll_ = env_.mainQueue.repeatEvery(kPollSeconds, lifetime_.guard([this] { tick(); }));
    // The direct call sends the first request at once instead of leaving it to the timer.
    tick();
}

void ResolveWatcher::tick() {
    if (polling_) {
        return;  // one request in flight at most: this firing is skipped, not queued
    }
    // Only pollCompleted clears this flag, so a failed request has to get there too; it does so as
    // an empty optional.
    polling_ = true;
    auto completed =
        lifetime_.guard([this](const std::optional<Json>& registry) { pollCompleted(registry); });
    // The HTTP completion may run after the watcher is gone, so it captures the queue and the
    // guarded callback, never `this`.
    platform::MainQueue& mainQueue = env_.mainQueue;
    env_.http.get(
        env_.registryURL, [completed, &mainQueue](const platform::HttpResponse& response) {
            // Parsed where the completion runs and touching no field. With the GLib adapter that is
            // the main thread, which costs nothing worth moving: a small loopback body, once a
            // second, with its size bounded by the client.
            auto registry = registryFrom(response);
            mainQueue.post([completed, registry = std::move(registry)] { completed(registry); });
        });
}

void ResolveWatcher::pollCompleted(const std::optional<Json>& registry) {
    // A failed poll keeps the last registry and key; only the auto-connect step hears of it, as an
    // empty optional.
    polling_ = false;
    if (registry) {
        apply(*registry);
    }
    maybeAutoConnect(registry);
}

std::optional<Json> ResolveWatcher::registryFrom(const platform::HttpResponse& response) {
    if (response.status != kRegistryStatus || response.body.empty()) {
        return std::nullopt;
    }
    // Whatever answers on the port may send it: a registry is a few levels deep, and a deeper
    // document would overflow the stack when the library copies it.
    auto parsed = foundation::parseJsonWithin(response.body);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    registry::dropUnusableBridge(*parsed);
    return parsed;
}

std::string ResolveWatcher::changeKey(const Json& registry) {
    const Json* bridge = registry::bridge(registry);
    auto field = [bridge](std::optional<int64_t> (*read)(const Json&)) {
        const auto value = bridge != nullptr ? read(*bridge) : std::nullopt;
        return value ? std::to_string(*value) : "-";
    };
    // With pid 812, no port, openSeq 3 and epoch "abc" the key is "812/-/3/abc"; without a bridge
    // it is "-/-/3/abc".
    return field(registry::pid) + "/" + field(registry::port) + "/" +
           std::to_string(registry::openSeq(registry)) + "/" + registry::epoch(registry);
}

void ResolveWatcher::apply(const Json& registry) {
    const Json* bridge = registry::bridge(registry);
    const int64_t seq = registry::openSeq(registry);
    const std::string key = changeKey(registry);
    // lastKey_ starts empty and a key always contains slashes, so the first registry always
    // passes. A change outside the four key fields alone is not stored or published.
    if (key == lastKey_) {
        return;
    }
    // The fields are updated before the callback runs, so a callback that reads registry() or
    // openSeq() gets the new values.
    lastKey_ = key;
    registry_ = registry;
    openSeq_ = seq;
    std::string who = "none";
    if (bridge != nullptr) {
        const auto pid = registry::pid(*bridge);
        who = "pid " + foundation::loggable(pid ? std::to_string(*pid) : "?");
    }
    env_.log.write("ResolveWatcher: bridge " + who + " openSeq=" + std::to_string(seq));
    if (onRegistryChange_) {
        onRegistryChange_(registry);
    }
}

void ResolveWatcher::stopPoll() {
    if (poll_) {
        poll_->cancel();
        poll_.reset();
    }
    // openSeq_ is carried over so that a quit does not look like a moved counter. After
    // "812/9000/3/abc" the key becomes "-/-/3/abc" and is published; if no bridge was known, the
    // key stays equal and nothing is published.
    Json synthetic{{"bridge", nullptr}, {"openSeq", openSeq_}, {"send", nullptr}};
    // The server is the same one: its epoch stays, so a quit is not taken for a new epoch.
    const std::string epoch = registry_ ? registry::epoch(*registry_) : "";
    if (!epoch.empty()) {
        synthetic["epoch"] = epoch;
    }
    apply(synthetic);
}

}  // namespace quillery::helper

namespace quillery::helper {

void ResolveWatcher::acReset(double now) {
    if (autoConnect_) {
        autoConnect_->acReset(now);
    }
}

void ResolveWatcher::maybeAutoConnect(const std::optional<Json>& registry) {
    if (autoConnect_) {
        autoConnect_->maybeAutoConnect(registry);
    }
}

void ResolveWatcher::connectInResolve(const std::string& reason, bool log,
                                      ResolveConnectorStarter::Completion completion) {
    // Without a launcher the completion is dropped uncalled, so a caller that must report a result
    // has to handle that case itself.
    if (connector_) {
        connector_->connectInResolve(reason, log, std::move(completion));
        return;
    }
    const std::string line = "ResolveWatcher: connect (" + reason +
                             ") \u2192 no way to start scripts in Resolve on this platform";
    if (log) {
        env_.log.write(line);
    }
}

void ResolveWatcher::waitForConnects() {
    if (connector_) {
        connector_->waitForAttempts();
    }
}

}  // namespace quillery::helper
