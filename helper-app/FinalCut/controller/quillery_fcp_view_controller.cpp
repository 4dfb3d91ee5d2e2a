/*
 * Puts a web page in the editor's extension panel and links it to the editor's timeline. loadView
 * comes first: it fetches the host object, builds the page around its table of operations and
 * makes the relay that viewWillAppear later registers with the timeline. Page requests about the
 * playhead run on sdkQueue_ and send their reply through a MainHop to the main thread. Host
 * changes come the other way, from the relay through a MainHop to emit. Work still waiting in a
 * hop is dropped once the controller is gone.
 */
#include "helper-app/FinalCut/controller/quillery_fcp_view_controller.h"

#include <chrono>
#include <cmath>

#include "foundation/rounding.h"
#include "foundation/stopwatch.h"
#include "panel-host/bridge/file_operations.h"
#include "panel-host/bridge/server_access.h"

namespace quillery::fcp {

namespace {

constexpr const char* kMissingPage =
    "<p style='font:13px -apple-system;padding:16px'>Quillery's panel is missing from this "
    "install. Reinstall Quillery Helper.</p>";
constexpr double kViewWidth = 360, kViewHeight = 480;

// A member's plain text for the log: strings as they are, other values as JSON, "?" when absent.
std::string plainText(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) {
        return "?";
    }
    return found->is_string() ? found->get<std::string>() : found->dump();
}

// A finite number of at least 0 (a JSON boolean counts as 0 or 1), else nothing.
std::optional<double> playheadSeconds(const Json& args) {
    const auto found = args.find("seconds");
    if (found == args.end() || !(found->is_number() || found->is_boolean())) {
        return std::nullopt;
    }
    // is_number() is false for a boolean, so it is admitted and converted on its own: true gives
    // 1.0 and false 0.0.
    const double seconds =
        found->is_boolean() ? (found->get<bool>() ? 1.0 : 0.0) : found->get<double>();
    // NaN fails every comparison, so `seconds < 0` alone would let it through. -0.5 and infinity
    // give nothing as well, while 0 passes.
    if (!std::isfinite(seconds) || seconds < 0) {
        return std::nullopt;
    }
    return seconds;
}

}  // namespace

Json playheadPayload(FCPXTimeline* timeline) {
    return {{"seconds", timeline ? pageSeconds(timeline->playheadTime()) : Json(nullptr)}};
}

Json rangePayload(FCPXTimeline* timeline) {
    if (timeline == nullptr) {
        return {{"start", nullptr}, {"duration", nullptr}};
    }
    const auto range = timeline->sequenceTimeRange();
    return {{"start", pageSeconds(range.start)}, {"duration", pageSeconds(range.duration)}};
}

// The controller's face to the host's observer calls. It reads the host on the host's thread
// and hands the event to the main thread, where it reaches the page if the controller is still
// there; it never touches the controller off the main thread.
class QuilleryFCPViewController::TimelineRelay final : public FCPXTimelineObserver {
  public:
    // Takes its MainHop from the controller at construction, so later events need nothing from the
    // controller on the host's thread. The shared pointer keeps the host object alive for as long
    // as the relay is.
    TimelineRelay(QuilleryFCPViewController& controller, std::shared_ptr<FCPXHost> host)
        : controller_(&controller), hop_(controller.mainHop()), host_(std::move(host)) {}

    void playheadTimeChanged() override {
        // The temporary shared_ptr from timeline() lives to the end of the full expression, so the
        // raw pointer stays valid while the payload is built.
        send("playheadTimeChanged", playheadPayload(timeline().get()));
    }
    void sequenceTimeRangeChanged() override {
        send("sequenceTimeRangeChanged", rangePayload(timeline().get()));
    }
    void activeSequenceChanged() override {
        send("activeSequenceChanged", rangePayload(timeline().get()));
    }

  private:
    // Asked anew for each event instead of being kept, so the payload describes the timeline the
    // host gives at that moment.
    std::shared_ptr<FCPXTimeline> timeline() const { return host_ ? host_->timeline() : nullptr; }
    // The payload is complete before the hop, so the main thread makes no host call for it.
    // `event` is kept as a bare pointer until the work runs, so callers must pass string literals.
    void send(const char* event, Json payload) {
        hop_.post([controller = controller_, event, payload = std::move(payload)] {
            controller->emit(event, payload);
        });
    }

    QuilleryFCPViewController* controller_;  // reached on the main thread only, while alive
    MainHop hop_;
    std::shared_ptr<FCPXHost> host_;
};

// dropTarget_ gets its log from the member, as the parameter has been moved from. That relies on
// environment_ being declared before dropTarget_.
QuilleryFCPViewController::QuilleryFCPViewController(Environment environment)
    : environment_(std::move(environment)), dropTarget_(environment_.log) {}

// Unregisters the relay while host_ and relay_ still exist, since the members are destroyed only
// after this body.
QuilleryFCPViewController::~QuilleryFCPViewController() {
    viewWillDisappear();
}

void QuilleryFCPViewController::loadView() {
    // The cast gives null when the host object is of another kind. The panel then still loads, but
    // without an identity, and the timeline operations answer with nulls.
    host_ = std::dynamic_pointer_cast<FCPXHost>(ProExtensionHostSingleton());

    std::optional<panel::PanelHostIdentity> identity;
    if (host_) {
        identity = panel::PanelHostIdentity{host_->name(), host_->versionString(),
                                            host_->bundleIdentifier()};
    }
    env_ = panel::PanelBridge::envForHost(identity ? &*identity : nullptr, environment_.program);
    // Added before the page is made, because the page receives env_ as it stands at its
    // construction.
    panel::addServerAccess(env_, panel::serverTokenFromFile());

    webView_ = environment_.makeWebView(dropTarget_, kViewWidth, kViewHeight);
    panel::PanelPageHost pageHost{
        .operations = operations(),
        .log = [&log = environment_.log](const std::string& line) { log.writeMessage(line); },
        .opener = &environment_.urlOpener,
        .pageLoaded = [this] { environment_.log.write("info", "[FCP] panel page loaded"); },
        .contentProcessEnded =
            [this] {
                environment_.log.write(
                    "error", "[FCP] web content process ended \u2014 reloading the panel");
            },
    };
    // Only the web view itself moves into the page. The widget and the drag source stay in
    // webView_, where view() and startDrag use them.
    page_ =
        std::make_unique<panel::PanelPage>(std::move(webView_.webView), env_, std::move(pageHost));
    dropTarget_.onDrag = [this](const std::string& event, const Json& payload) {
        emit(event, payload);
    };
    // Made even without a host, in which case no timeline is found and viewWillAppear registers
    // nothing.
    relay_ = std::make_shared<TimelineRelay>(*this, host_);

    environment_.log.write("info", "[FCP] extension view loaded host=" + plainText(env_, "name") +
                                       " " + plainText(env_, "version") +
                                       " panel=" + plainText(env_, "panelVersion"));
}

void QuilleryFCPViewController::viewDidLoad() {
    if (!page_ || environment_.resources.empty()) {
        return;  // the panel stays empty
    }
    const auto page = environment_.resources / kPage;
    std::error_code error;
    // The error_code overload reports a failed lookup as false instead of throwing, so a path that
    // can't be examined is treated like a missing page.
    if (std::filesystem::is_regular_file(page, error)) {
        page_->loadPage(page);
        return;
    }
    environment_.log.write("error", "[FCP] panel/index.html is missing from the extension bundle");
    page_->webView().loadHTMLString(kMissingPage);
}

// observing_ prevents a second registration when the view appears twice in a row. It stays false
// while there is no timeline, so the next appearance tries again.
void QuilleryFCPViewController::viewWillAppear() {
    if (observing_) {
        return;
    }
    if (const auto timeline = this->timeline()) {
        timeline->addTimelineObserver(relay_);
        observing_ = true;
    }
}

// Does nothing unless the relay is registered, so the destructor can call it again after the host
// has already done so.
void QuilleryFCPViewController::viewWillDisappear() {
    if (!observing_) {
        return;
    }
    if (const auto timeline = this->timeline()) {
        timeline->removeTimelineObserver(relay_.get());
        observing_ = false;
    }
}

void QuilleryFCPViewController::emit(const std::string& event, const Json& payload) {
    if (page_) {
        page_->emit(event, payload);
    }
}

void QuilleryFCPViewController::handle(const Json& body, const panel::Reply& reply) {
    if (page_) {
        page_->handle(body, reply);
    }
}

// Called once, from loadView, so the revealer and folder chooser must be set in the environment by
// then.
panel::OperationTable QuilleryFCPViewController::operations() {
    panel::OperationTable table{
        {"playhead",
         [this](const Json& args, const panel::Reply& reply) { playhead(args, reply); }},
        {"movePlayhead",
         [this](const Json& args, const panel::Reply& reply) { movePlayhead(args, reply); }},
        {"dragStart",
         [this](const Json& args, const panel::Reply& reply) {
             // Answers as soon as the drag has started or been refused. How it ends reaches the
             // page later as a "dragEnded" event.
             panel::replyValue(reply, {{"started", startDrag(args)}});
         }},
    };
    if (environment_.revealer != nullptr) {
        table.emplace("reveal", panel::revealOperation(*environment_.revealer));
    }
    if (environment_.folderChooser != nullptr) {
        table.emplace("saveToFolder", panel::saveToFolderOperation(
                                          *environment_.folderChooser,
                                          [&log = environment_.log](const std::string& line) {
                                              log.writeMessage(line);
                                          }));
    }
    return table;
}

std::shared_ptr<FCPXTimeline> QuilleryFCPViewController::timeline() const {
    return host_ ? host_->timeline() : nullptr;
}

void QuilleryFCPViewController::playhead(const Json&, const panel::Reply& reply) {
    const auto timeline = this->timeline();
    if (!timeline) {
        panel::replyValue(
            reply, {{"seconds", nullptr}, {"rangeStart", nullptr}, {"rangeDuration", nullptr}});
        return;
    }
    // The timeline is looked up on the main thread and its shared_ptr captured, which keeps it
    // alive while the work waits in the queue. The hop is made here too, so the queued work does
    // not touch the controller.
    sdkQueue_.async([hop = mainHop(), timeline, reply] {
        const auto range = rangePayload(timeline.get());
        const auto seconds = playheadPayload(timeline.get())["seconds"];
        Json value{{"seconds", seconds},
                   {"rangeStart", range["start"]},
                   {"rangeDuration", range["duration"]}};
        hop.post([reply, value = std::move(value)] { panel::replyValue(reply, value); });
    });
}

// Without a timeline, or with a missing, negative or non-finite "seconds", the reply is null at
// once and the host is not called.
void QuilleryFCPViewController::movePlayhead(const Json& args, const panel::Reply& reply) {
    const auto timeline = this->timeline();
    const auto seconds = playheadSeconds(args);
    if (!timeline || !seconds) {
        panel::replyValue(reply, {{"seconds", nullptr}});
        return;
    }
    sdkQueue_.async([hop = mainHop(), timeline, reply, seconds = *seconds] {
        // Only the host call is timed, not the wait in the queue.
        const auto start = std::chrono::steady_clock::now();
        const auto target = MediaTime::fromSeconds(seconds, kPlayheadTimescale);
        // The page is told the time that the host returned for the move, not the one it asked for.
        const Json moved = pageSeconds(timeline->movePlayheadTo(target));
        // Seconds to milliseconds: 0.012 becomes 12.
        const double ms = foundation::secondsSince(start) * 1000;
        Json value{{"seconds", moved}, {"ms", pageNumber(ms)}};
        hop.post([reply, value = std::move(value)] { panel::replyValue(reply, value); });
    });
}

bool QuilleryFCPViewController::startDrag(const Json& args) {
    const auto xml = panel::stringArg(args, "xml");
    if (xml.empty() || !webView_.dragSource) {
        return false;
    }
    const auto event = webView_.dragSource->currentEvent();
    // A drag has to grow out of a pointer event in progress, so no current event, or one of
    // another kind, refuses it.
    if (!event || event->kind == PointerEvent::Kind::other) {
        environment_.log.write("warn", "[FCP-DRAG] refused: the mouse button is no longer down");
        return false;
    }
    auto source =
        FCPDragSource::make(xml, panel::stringArg(args, "label", "Quillery"), environment_.log);
    // Set before begin, so the callback is in place once the drag runs. Clearing dragSource_ at
    // the end makes dragging() false again.
    source->setOnEnded(lifetime_.guard([this](int operation, bool accepted) {
        emit("dragEnded", {{"operation", operation}, {"accepted", accepted}});
        dragSource_.reset();
    }));
    // On failure the local `source` is simply released and dragSource_ keeps its earlier value.
    if (!source->begin(*webView_.dragSource, *event)) {
        return false;
    }
    dragSource_ = std::move(source);
    return true;
}

}  // namespace quillery::fcp
