/*
 * Drives the panel's view controller through fakes, with no editor, no browser engine and no real
 * main loop. A harness sets the process's host object, builds the controller around a fake web
 * view and drag view, and loads the view; tests then send page calls, timeline events, drags and
 * drops, and compare replies, events sent to the page, and log lines. Host calls run on a real
 * second thread while the main queue moves only when a test runs it, so a test must settle or run
 * that queue before it expects a queued answer. The host object is global to the process, so each
 * harness clears it when it ends.
 */
#include "helper-app/FinalCut/controller/quillery_fcp_view_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/files.h"
#include "helper-app/FinalCut/drag/fcpxml_types.h"
#include "helper-app/FinalCut/tests/controller_fakes.h"
#include "helper-app/FinalCut/tests/fake_pasteboard.h"
#include "helper-app/Sources/places/program_folders.h"
#include "helper-app/tests/temporary_home.h"
#include "platform/files/atomic_file.h"
#include "platform/mainqueue/virtual_main_queue.h"

namespace {

namespace fs = std::filesystem;
using namespace quillery::fcp;
using namespace quillery::fcp::testing;

// One controller over a fake web view and a chosen host, its main queue in virtual time.
class ControllerHarness {
  public:
    // The host object goes in before the controller is made, the same order the extension's entry
    // keeps.
    explicit ControllerHarness(std::shared_ptr<ProExtensionHost> host, fs::path resources = {}) {
        setProExtensionHostSingleton(std::move(host));
        controller_ =
            std::make_unique<QuilleryFCPViewController>(QuilleryFCPViewController::Environment{
                .mainQueue = main,
                .urlOpener = opener,
                .makeWebView =
                    [this](FCPXMLDropTarget& target, double width, double height) {
                        // The fakes are handed over inside the returned view, so plain pointers
                        // are kept here for tests to reach them. They are good only as long as the
                        // controller is.
                        dropTarget = &target;
                        size = {width, height};
                        PanelWebView view;
                        // The record is shared between the fake and the harness, so what the page
                        // received can still be read after the controller, and the web view with
                        // it, has gone.
                        view.webView = std::make_unique<FakeWebView>(web);
                        auto source = std::make_unique<FakeDragSourceView>();
                        dragView = source.get();
                        view.dragSource = std::move(source);
                        return view;
                    },
                .resources = std::move(resources),
                .program = {Json{{"CFBundleShortVersionString", "2.3.4"}}, false},
                .log = log,
            });
        // The view is loaded before viewDidLoad, as a host drives a platform view controller.
        // Every test therefore starts with a page load already attempted and its log lines
        // written.
        controller_->loadView();
        controller_->viewDidLoad();
    }
    // This body runs before the members are destroyed, so the controller still exists here.
    // Without it the next test in the process would start with this test's host.
    ~ControllerHarness() { setProExtensionHostSingleton(nullptr); }

    QuilleryFCPViewController& controller() { return *controller_; }
    // Ends the controller early while the queue, the log and the web record live on, so a test can
    // run leftover work and see that it has no effect.
    void dropController() { controller_.reset(); }

    // Sends a call as the page does and waits (bounded) for its reply.
    Json call(const Json& body) {
        std::optional<Json> answer;
        controller_->handle(
            body, [&answer](std::optional<Json> value, const std::optional<std::string>& error) {
                // Value and error are folded into one object so that tests compare a single thing:
                // a refused operation reads as {"error": "unknown_op"}.
                answer = value ? *value : Json{{"error", error.value_or("")}};
            });
        settle([&] { return answer.has_value(); });
        return answer.value_or(Json{{"error", "no reply"}});
    }
    // Runs the main queue until `done`, for at most a few seconds of real time.
    void settle(const std::function<bool()>& done) {
        // The deadline is in real time because host calls run on a real thread, which virtual time
        // does not wait for.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            main.runUntilIdle();
            // Gives the host's thread a chance to finish and post its result before the queue is
            // run again.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Runs once more after `done` holds, so that work queued alongside the awaited result is
        // also delivered before the test looks. It also gives the queue one run when `done` held
        // from the start.
        main.runUntilIdle();
    }
    std::string logText() {
        // Lines are written in the background, so the file is complete only after a sync. It does
        // not exist until the first line is written, which counts as empty text.
        log.sync();
        return fs::exists(log.file()) ? foundation::readFile(log.file()) : "";
    }

    // Stands before `log` because members are made in order of declaration: the log's path is
    // worked out from the program folders, and the temporary home has to be in place by then.
    quillery::helper::testing::TemporaryHome home;
    PanelLogFile log{quillery::helper::ProgramFolders::forThisPlatform().panelLog};
    platform::VirtualMainQueue main;
    RecordingOpener opener;
    std::shared_ptr<FakeWebView::Record> web = std::make_shared<FakeWebView::Record>();
    FCPXMLDropTarget* dropTarget = nullptr;
    FakeDragSourceView* dragView = nullptr;
    std::pair<double, double> size;

  private:
    // Declared last so that it is destroyed first, while the queue, opener and log it was given
    // still exist.
    std::unique_ptr<QuilleryFCPViewController> controller_;
};

// The first three kinds give the controller no timeline to talk to: no host object, a host that is
// not Final Cut's, and Final Cut's with no timeline open. The others have a timeline, plain for
// `exact` and altered by timelineFor for the rest.
enum class HostKind { none, other, noTimeline, exact, frames, thirdSecond, invalidRange };

// Gives a timeline even for the kinds whose host will not carry it, so a test can check for all
// kinds alike that no move reached it.
std::shared_ptr<FakeTimeline> timelineFor(HostKind kind) {
    auto timeline = std::make_shared<FakeTimeline>();
    if (kind == HostKind::frames) {
        timeline->frameRate = 24;
    } else if (kind == HostKind::thirdSecond) {
        // One third has no exact decimal form, so it shows the rounding to six places: 1/3 becomes
        // 0.333333.
        timeline->setPlayhead(MediaTime::make(1, 3));
        timeline->range = {MediaTime::make(3600, 1), MediaTime::make(1, 3)};
    } else if (kind == HostKind::invalidRange) {
        // Neither time has a number of seconds, so both must reach the page as null rather than as
        // NaN, which JSON cannot hold.
        timeline->range = {MediaTime::invalid(), MediaTime::indefinite()};
    }
    return timeline;
}

std::shared_ptr<ProExtensionHost> hostFor(HostKind kind, std::shared_ptr<FakeTimeline> timeline) {
    switch (kind) {
        case HostKind::none:
            return nullptr;
        case HostKind::other:
            return std::make_shared<OtherHost>();
        case HostKind::noTimeline:
            return std::make_shared<FakeHost>(nullptr);
        default:
            return std::make_shared<FakeHost>(std::move(timeline));
    }
}

// Each case gets a fresh timeline and harness, makes one call, and checks three things: the reply,
// what the host was asked to do, and how the host is described to the page.
TEST(QuilleryFCPViewControllerTest, OperationsAgainstASimulatedHost) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // A playhead call without a timeline still answers with all its keys, each null, and a refused
    // move answers with null seconds. Neither is an error reply.
    const Json nulls = {{"seconds", nullptr}, {"rangeStart", nullptr}, {"rangeDuration", nullptr}};
    const Json refused = {{"seconds", nullptr}};
    struct Case {
        const char* name;
        HostKind host;
        Json args;  // for movePlayhead; null means a playhead call
        Json reply;
        // Seconds times 240000: 12.5 gives 3,000,000. Empty means the host must not be asked to
        // move at all.
        std::optional<int64_t> movedTo;  // the value asked of the host at 240000
    };
    // A move needs a finite number of zero or more; `true` passes as 1, while the text "5" does
    // not. In "nearest frame" the host is asked for exactly 1.01 s (242400), and at 24 fps that is
    // frame 24.24, so the playhead lands on frame 24 and the reply says 1.0, the place reached and
    // not the place asked for.
    const Case cases[] = {
        {"no host: playhead", HostKind::none, nullptr, nulls, {}},
        {"no host: move", HostKind::none, {{"seconds", 1}}, refused, {}},
        {"another kind of host: move", HostKind::other, {{"seconds", 1}}, refused, {}},
        {"no timeline: playhead", HostKind::noTimeline, nullptr, nulls, {}},
        {"no timeline: move", HostKind::noTimeline, {{"seconds", 1}}, refused, {}},
        {"negative", HostKind::exact, {{"seconds", -1}}, refused, {}},
        {"text", HostKind::exact, {{"seconds", "5"}}, refused, {}},
        {"NaN", HostKind::exact, {{"seconds", nan}}, refused, {}},
        {"infinity", HostKind::exact, {{"seconds", infinity}}, refused, {}},
        {"null", HostKind::exact, {{"seconds", nullptr}}, refused, {}},
        {"missing", HostKind::exact, Json::object(), refused, {}},
        {"an object", HostKind::exact, {{"seconds", {{"value", 1}}}}, refused, {}},
        {"true counts as 1", HostKind::exact, {{"seconds", true}}, {{"seconds", 1.0}}, 240000},
        {"zero", HostKind::exact, {{"seconds", 0}}, {{"seconds", 0.0}}, 0},
        {"exact", HostKind::exact, {{"seconds", 12.5}}, {{"seconds", 12.5}}, 3'000'000},
        {"nearest frame", HostKind::frames, {{"seconds", 1.01}}, {{"seconds", 1.0}}, 242400},
        {"a third of a second",
         HostKind::thirdSecond,
         nullptr,
         {{"seconds", 0.333333}, {"rangeStart", 3600.0}, {"rangeDuration", 0.333333}},
         {}},
        {"invalid range",
         HostKind::invalidRange,
         nullptr,
         {{"seconds", 0.0}, {"rangeStart", nullptr}, {"rangeDuration", nullptr}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto timeline = timelineFor(c.host);
        ControllerHarness harness(hostFor(c.host, timeline));
        const bool move = !c.args.is_null();
        Json reply = harness.call({{"op", move ? "movePlayhead" : "playhead"}, {"args", c.args}});
        // The measured duration differs from run to run, so it is checked for being a number of at
        // least zero and then removed, which lets the rest be compared exactly.
        if (move && reply.contains("ms")) {
            EXPECT_TRUE(reply["ms"].is_number() && reply["ms"].get<double>() >= 0) << reply;
            reply.erase("ms");
        }
        EXPECT_EQ(reply, c.reply);
        const auto moves = timeline->moves();
        // An assertion, since the lines below read moves[0].
        ASSERT_EQ(moves.size(), c.movedTo ? 1u : 0u);
        if (c.movedTo) {
            EXPECT_EQ(moves[0].value, *c.movedTo);
            EXPECT_EQ(moves[0].timescale, 240000);
        }
        // No host of Final Cut's kind: the page is told so, and its times are null.
        const bool hosted = c.host != HostKind::none && c.host != HostKind::other;
        // A host with no timeline open still counts as hosted: this data describes the host
        // application, not its timeline.
        const auto& env = harness.controller().env();
        // The exact count makes a key that is added or dropped fail here, even one that no line
        // below names.
        EXPECT_EQ(env.size(), 9u);
        EXPECT_EQ(env["serverPort"], 9876);
        EXPECT_EQ(env["ok"], hosted);
        EXPECT_EQ(env["name"], hosted ? Json("Final Cut Pro") : Json(nullptr));
        EXPECT_EQ(env["version"], hosted ? Json("11.1") : Json(nullptr));
        EXPECT_EQ(env["bundleId"], hosted ? Json("com.apple.FinalCut") : Json(nullptr));
    }
}

TEST(QuilleryFCPViewControllerTest, TimelineCallsRunOnTheSerialQueueAndAnswerInPageOrder) {
    auto timeline = timelineFor(HostKind::exact);
    // Only the first move is slow. If calls could overtake each other, the playhead call would
    // answer first, with the old position.
    timeline->firstMoveTakes = std::chrono::milliseconds(100);
    ControllerHarness harness(hostFor(HostKind::exact, timeline));
    std::vector<Json> replies;
    // The list has no lock. That works because answers arrive through the main queue, which settle
    // runs on this very thread.
    auto record = [&replies](std::optional<Json> value, const std::optional<std::string>&) {
        replies.push_back(*value);
    };
    harness.controller().handle({{"op", "movePlayhead"}, {"args", {{"seconds", 1}}}}, record);
    harness.controller().handle({{"op", "playhead"}}, record);
    harness.controller().handle({{"op", "movePlayhead"}, {"args", {{"seconds", 2}}}}, record);
    EXPECT_TRUE(replies.empty());  // the host is never called on the main thread
    harness.settle([&] { return replies.size() == 3; });
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0]["seconds"], 1.0);
    EXPECT_EQ(replies[1]["seconds"], 1.0);  // the first move had finished
    EXPECT_EQ(replies[2]["seconds"], 2.0);
    EXPECT_GE(replies[0]["ms"].get<double>(), 100.0);
    EXPECT_LT(replies[2]["ms"].get<double>(), 100.0);  // the wait in the queue is not counted
    // A playhead call reads the range before the playhead, and both reads fall between the two
    // moves.
    EXPECT_EQ(timeline->calls(), (std::vector<std::string>{"movePlayheadTo", "sequenceTimeRange",
                                                           "playheadTime", "movePlayheadTo"}));
    // One thread for all the host calls, and not the one this test runs on, which plays the main
    // thread.
    const auto threads = timeline->threads();
    for (const auto& thread : threads) {
        EXPECT_EQ(thread, threads[0]);
        EXPECT_NE(thread, std::this_thread::get_id());
    }
}

TEST(QuilleryFCPViewControllerTest, ObserverEventsFromAnotherThreadReachThePageOnTheMainThread) {
    auto timeline = timelineFor(HostKind::invalidRange);
    // 7/3 s reaches the page as 2.333333, while the invalid range gives nulls in the two range
    // events.
    timeline->setPlayhead(MediaTime::make(7, 3));
    ControllerHarness harness(hostFor(HostKind::invalidRange, timeline));
    auto& controller = harness.controller();
    EXPECT_FALSE(controller.observing());
    controller.viewWillAppear();
    controller.viewWillAppear();  // appearing twice registers once
    EXPECT_TRUE(controller.observing());
    ASSERT_EQ(timeline->observers.size(), 1u);

    timeline->fire(&FCPXTimelineObserver::playheadTimeChanged);
    timeline->fire(&FCPXTimelineObserver::sequenceTimeRangeChanged);
    timeline->fire(&FCPXTimelineObserver::activeSequenceChanged);
    EXPECT_TRUE(events(*harness.web).empty());  // not yet: they wait for the main thread
    harness.main.runUntilIdle();
    EXPECT_EQ(events(*harness.web),
              (std::vector<std::pair<std::string, Json>>{
                  {"playheadTimeChanged", {{"seconds", 2.333333}}},
                  {"sequenceTimeRangeChanged", {{"start", nullptr}, {"duration", nullptr}}},
                  {"activeSequenceChanged", {{"start", nullptr}, {"duration", nullptr}}}}));

    controller.viewWillDisappear();
    controller.viewWillDisappear();
    EXPECT_FALSE(controller.observing());
    EXPECT_TRUE(timeline->observers.empty());
    // Disappearing must leave the controller able to register again, since a host may hide and
    // show the panel repeatedly.
    controller.viewWillAppear();
    EXPECT_EQ(timeline->observers.size(), 1u);
}

TEST(QuilleryFCPViewControllerTest, WorkForAControllerThatIsGoneDoesNotRun) {
    auto timeline = timelineFor(HostKind::exact);
    timeline->firstMoveTakes = std::chrono::milliseconds(50);
    ControllerHarness harness(hostFor(HostKind::exact, timeline));
    harness.controller().viewWillAppear();
    // The timeline holds the observer weakly, so this strong reference keeps it alive past the
    // controller, as when a host is in the middle of a call to it.
    auto observer = timeline->observers.at(0).lock();  // the host may hold it a little longer
    bool replied = false;
    harness.controller().handle({{"op", "movePlayhead"}, {"args", {{"seconds", 1}}}},
                                [&replied](auto, auto) { replied = true; });
    // One event is queued before the controller goes and one is raised after it. Neither may reach
    // the page, and the pending move may not reply.
    observer->playheadTimeChanged();
    harness.dropController();  // waits for the host call in progress
    observer->playheadTimeChanged();
    harness.main.runUntilIdle();
    EXPECT_FALSE(replied);
    EXPECT_TRUE(events(*harness.web).empty());
}

TEST(QuilleryFCPViewControllerTest, LoadingTheViewAndThePage) {
    quillery::helper::testing::TemporaryHome bundle;
    const auto resources = bundle.path() / "Resources";
    fs::create_directories(resources / "panel");
    ASSERT_TRUE(platform::writeFileAtomically(resources / "panel/index.html", "<p>panel</p>"));
    {
        // The inner scope ends this harness before the page file is removed and the next harness
        // sets its own host.
        ControllerHarness harness(hostFor(HostKind::exact, timelineFor(HostKind::exact)),
                                  resources);
        EXPECT_EQ(harness.size, std::make_pair(360.0, 480.0));
        ASSERT_EQ(harness.web->loadedFiles.size(), 1u);
        EXPECT_EQ(harness.web->loadedFiles[0], resources / "panel/index.html");
        // The page may read the panel folder only, not the whole of the resources.
        EXPECT_EQ(harness.web->readAccess[0], resources / "panel");
        ASSERT_EQ(harness.web->userScripts.size(), 1u);
        // The version comes from CFBundleShortVersionString in the program information that the
        // harness passes in.
        EXPECT_NE(harness.web->userScripts[0].find("\"panelVersion\":\"2.3.4\""),
                  std::string::npos);
        harness.web->delegate->didFinishNavigation();
        harness.web->delegate->webContentProcessDidTerminate();
        const auto log = harness.logText();
        // The time stamp is left out of the match. The leading space and bracket and the closing
        // line feed still tie it to the whole rest of the line.
        EXPECT_NE(log.find(" [info] [FCP] extension view loaded host=Final Cut Pro 11.1 "
                           "panel=2.3.4\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(" [info] [FCP] panel page loaded\n"), std::string::npos);
        EXPECT_NE(log.find(" [error] [FCP] web content process ended \u2014 reloading the panel\n"),
                  std::string::npos);
    }
    fs::remove(resources / "panel/index.html");
    // The resources folder exists but the page in it does not, so a built-in message is shown
    // instead. With no host, the log gives null for both name and version.
    ControllerHarness missing(nullptr, resources);
    EXPECT_TRUE(missing.web->loadedFiles.empty());
    ASSERT_EQ(missing.web->loadedHTML.size(), 1u);
    EXPECT_EQ(missing.web->loadedHTML[0],
              "<p style='font:13px -apple-system;padding:16px'>Quillery's panel is missing from "
              "this install. Reinstall Quillery Helper.</p>");
    const auto log = missing.logText();
    EXPECT_NE(log.find(" [info] [FCP] extension view loaded host=null null panel=2.3.4\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" [error] [FCP] panel/index.html is missing from the extension bundle\n"),
              std::string::npos);

    // An empty resources path is a different case from a missing page: nothing is loaded, not even
    // the message. The extension's entry passes such a path when the bundle has no Resources
    // folder.
    ControllerHarness noResources(nullptr);
    EXPECT_TRUE(noResources.web->loadedFiles.empty());
    EXPECT_TRUE(noResources.web->loadedHTML.empty());  // the panel stays empty
}

TEST(QuilleryFCPViewControllerTest, LogAndUnknownOperations) {
    ControllerHarness harness(nullptr);
    EXPECT_EQ(harness.call({{"op", "log"}, {"args", {{"level", "warn"}, {"text", "hi"}}}}),
              (Json{{"ok", true}}));
    // Operation names are matched with their case, so "Log" is not "log".
    EXPECT_EQ(harness.call({{"op", "Log"}}), (Json{{"error", "unknown_op"}}));
    EXPECT_NE(harness.logText().find(" [warn] hi\n"), std::string::npos);
}

// The page reaches the local server with the token the server wrote into its file: the Final
// Cut host is no child of the helper, and a variable in its own environment is not the helper's.
TEST(QuilleryFCPViewControllerTest, ThePageGetsTheServerTokenFromItsFile) {
    ::setenv("QUILLERY_SERVER_TOKEN", "not-the-helper's", 1);
    // The variable is already set when the controller is made and loaded, so a token taken from
    // the environment would show up in the next check.
    ControllerHarness harness(nullptr);
    EXPECT_EQ(harness.controller().env()["serverToken"], "");
    const auto file = harness.home.path() / ".local/state/Quillery/server-token";
    std::filesystem::create_directories(file.parent_path());
    ASSERT_TRUE(platform::writeFileAtomically(file, "the-token\n"));
    // Loading the view again reads the token afresh, so a server that starts later is picked up.
    // The line feed at the file's end is not part of the token.
    harness.controller().loadView();
    EXPECT_EQ(harness.controller().env()["serverToken"], "the-token");
    ::unsetenv("QUILLERY_SERVER_TOKEN");
}

// The harness passes neither a revealer nor a folder chooser, unlike the extension's entry, and
// without its service an operation answers as if it did not exist.
TEST(QuilleryFCPViewControllerTest, RevealAndSaveToFolderOnlyWithTheirServices) {
    ControllerHarness harness(nullptr);
    for (const char* op : {"reveal", "saveToFolder"}) {
        EXPECT_EQ(harness.call({{"op", op}, {"args", Json::object()}}),
                  (Json{{"error", "unknown_op"}}))
            << op;
    }
}

TEST(QuilleryFCPViewControllerTest, DragStart) {
    ControllerHarness harness(nullptr);
    auto& view = *harness.dragView;
    const auto drag = [&harness](Json args) {
        return harness.call({{"op", "dragStart"}, {"args", std::move(args)}});
    };
    const std::string refusal = "[warn] [FCP-DRAG] refused: the mouse button is no longer down";

    // A usable mouse event is in place, so the empty or absent XML is the only reason left for
    // refusing.
    view.event = PointerEvent{PointerEvent::Kind::leftMouseDown, 100, 50};
    const auto before = harness.logText();
    EXPECT_EQ(drag({{"xml", ""}}), (Json{{"started", false}}));
    EXPECT_EQ(drag({{"label", "no xml"}}), (Json{{"started", false}}));
    EXPECT_EQ(harness.logText(), before);  // refusing empty XML writes nothing

    // Two ways of having no pressed button: no current event at all, and an event of another kind.
    view.event.reset();
    EXPECT_EQ(drag({{"xml", "<fcpxml/>"}}), (Json{{"started", false}}));
    view.event = PointerEvent{PointerEvent::Kind::other, 100, 50};
    EXPECT_EQ(drag({{"xml", "<fcpxml/>"}}), (Json{{"started", false}}));
    const auto refusals = harness.logText();
    EXPECT_NE(refusals.find(refusal), std::string::npos);
    // Searching on from one past the first match proves that both attempts were logged.
    EXPECT_NE(refusals.find(refusal, refusals.find(refusal) + 1), std::string::npos);
    EXPECT_TRUE(view.sessions.empty());

    view.event = PointerEvent{PointerEvent::Kind::leftMouseDragged, 100, 50};
    // The label is a number, not text, so it is treated as not given. The drag starts all the
    // same.
    EXPECT_EQ(drag({{"xml", "<fcpxml>é</fcpxml>"}, {"label", 7}}), (Json{{"started", true}}));
    ASSERT_EQ(view.sessions.size(), 1u);
    auto& session = view.sessions[0];
    EXPECT_EQ(session.item.types(), FCPXMLTypes::offered());
    // The label's width plus 10 points of padding on each side stays under the minimum, so the
    // minimum of 120 applies.
    EXPECT_EQ(session.image.width, 120);  // "Quillery", the label when none is given
    // The picture is centred on the pointer at (100, 50): 100 - 120/2 = 40 across and, with a
    // height of 28, 50 - 28/2 = 36 down.
    EXPECT_EQ(session.frameX, 40);
    EXPECT_EQ(session.frameY, 36);
    EXPECT_TRUE(harness.controller().dragging());

    // The bytes are made only when a drop target asks, once per type asked for.
    auto provider = session.item.provider();
    EXPECT_EQ(provider->sourceOperationMask(true), kDragOperationCopy);
    EXPECT_EQ(provider->provideData(FCPXMLTypes::v114), "<fcpxml>é</fcpxml>");
    EXPECT_EQ(provider->provideData(FCPXMLTypes::generic), "<fcpxml>é</fcpxml>");
    provider->draggingSessionEnded(kDragOperationCopy);
    EXPECT_FALSE(harness.controller().dragging());
    const auto log = harness.logText();
    // Bytes are counted, not characters: 8 for the opening tag, 2 for é in UTF-8 and 9 for the
    // closing tag make 19.
    EXPECT_NE(log.find("[info] [FCP-DRAG] started bytes=19\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[info] [FCP-DRAG] provided type=com.apple.finalcutpro.xml.v1-14\n"),
              std::string::npos);
    EXPECT_NE(log.find("[info] [FCP-DRAG] provided type=com.apple.finalcutpro.xml\n"),
              std::string::npos);

    EXPECT_EQ(drag({{"xml", "<fcpxml/>"}}), (Json{{"started", true}}));
    view.sessions.back().item.provider()->draggingSessionEnded(kDragOperationNone);
    // Nothing runs the main queue between the second end and this check, so the event has to be
    // sent within the call that ends the session.
    EXPECT_EQ(events(*harness.web), (std::vector<std::pair<std::string, Json>>{
                                        {"dragEnded", {{"operation", 1}, {"accepted", true}}},
                                        {"dragEnded", {{"operation", 0}, {"accepted", false}}}}));

    // When the view itself declines the session, the controller must not go on believing that a
    // drag is under way.
    view.refuses = true;
    EXPECT_EQ(drag({{"xml", "<fcpxml/>"}}), (Json{{"started", false}}));
    EXPECT_FALSE(harness.controller().dragging());
}

TEST(QuilleryFCPViewControllerTest, FCPXMLDropsReachThePage) {
    ControllerHarness harness(nullptr);
    auto& target = *harness.dropTarget;
    const std::string xml(1234, 'x');
    // The older version is listed first on purpose: the drop must choose by version, newest first,
    // and not by position.
    FakePasteboard fcpxml({{FCPXMLTypes::v113, "<old/>", {}}, {FCPXMLTypes::v114, xml, {}}});
    // Announces an FCPXML type but carries no text. Hovering is judged by type alone and accepts
    // it; dropping needs content, so it falls back to the web view's own answer and sends no
    // event.
    FakePasteboard empty({{FCPXMLTypes::v114, "", {}}});
    FakePasteboard files({{"text/uri-list", std::string("file:///tmp/a.mov"), {}}});

    EXPECT_FALSE(target.draggingUpdated(files, {1, 2, false}));
    EXPECT_TRUE(target.draggingUpdated(empty, {3, 4, false}));
    EXPECT_TRUE(target.draggingUpdated(fcpxml, {5, 6, false}));
    EXPECT_FALSE(target.performDragOperation(empty, {5, 6, false}, false));  // the view's answer
    target.draggingExited();
    // The web view did not take this drop, yet the result is true because FCPXML was read from it.
    // The point's third value arrives as altKey.
    EXPECT_TRUE(target.performDragOperation(fcpxml, {7, 8, true}, false));
    // The file drag and the empty drop are absent from this list, so neither was reported to the
    // page.
    EXPECT_EQ(events(*harness.web),
              (std::vector<std::pair<std::string, Json>>{{"dragover", {{"x", 3.0}, {"y", 4.0}}},
                                                         {"dragover", {{"x", 5.0}, {"y", 6.0}}},
                                                         {"dragexit", Json::object()},
                                                         {"drop",
                                                          {{"x", 7.0},
                                                           {"y", 8.0},
                                                           {"xml", xml},
                                                           {"type", FCPXMLTypes::v114},
                                                           {"altKey", true}}}}));
    const auto log = harness.logText();
    EXPECT_NE(log.find(" [info] [FCP] drop type=com.apple.finalcutpro.xml.v1-14 bytes=1234\n"),
              std::string::npos)
        << log;
}

}  // namespace
