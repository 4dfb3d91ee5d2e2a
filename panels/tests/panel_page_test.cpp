// The product's panel pages in a real WebKitGTK web view on the test's X display, against the
// real local server (started here with a stand-in transcriber): a dropped file transcribed, a
// clicked word moving the playhead, captions exported into a folder the user "chose", a reload
// re-attaching to a running job, and the errors in words.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/mutex.h"
#include "panel-host/bridge/file_operations.h"
#include "panel-host/bridge/panel_bridge.h"
#include "panel-host/bridge/server_access.h"
#include "panel-host/tests/web_view_harness.h"
#include "panel-host/webview/panel_page.h"
#include "platform/mainqueue/main_queue.h"
#include "platform/process/child_process.h"
#include "platform/reveal/file_revealer.h"
#include "platform/testing/recording_revealer.h"
#include "platform/testing/scratch_folder.h"
#include "platform/window/folder_chooser.h"

namespace quillery::panel {
namespace {

using namespace testing;
namespace fs = std::filesystem;

const fs::path kPages = QUILLERY_PANEL_PAGES;
const fs::path kServer = QUILLERY_SERVER_SCRIPT;
const fs::path kFakeTranscriber = QUILLERY_FAKE_TRANSCRIBER;
const fs::path kFakeConnector = QUILLERY_FAKE_CONNECTOR;
const fs::path kSample = QUILLERY_SAMPLE;
const std::string kToken = "panel-test-token";

// Google Test runs this once before the first test; a fatal failure here keeps the tests from
// running at all, so a missing display gives one clear message.
class GtkEnvironment final : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
};
// The variable is there for its initialiser, which registers the environment before `main` runs
// the tests. Google Test takes ownership of the object, so nothing here deletes it.
const auto* const kGtk = ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

// A loopback port nothing listens on right now.
int freePort() {
    // Port 0 in the zeroed address lets the kernel choose a free port, and `getsockname` then
    // tells which. The socket is closed before the number is returned, so that the server can bind
    // the port itself.
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(socket);
    EXPECT_TRUE(bound);
    return ntohs(address.sin_port);
}

// Tries a real connection and drops it at once, so the server sees a client that connects and
// sends nothing. False covers a refusal as well as other connection errors.
bool listening(int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected =
        ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return connected;
}

// The real local server on a port of its own, with the stand-in transcriber in `mode`.
class LocalServer {
  public:
    // `port_` is declared first and so is set before the environment below uses it. HOME and the
    // XDG folders point into `home`, which keeps the server's files out of the user's own folders.
    LocalServer(platform::MainQueue& queue, const fs::path& home, const std::string& mode)
        : port_(freePort()) {
        child_ = platform::ChildProcess::start(
            queue,
            {.program = "/usr/bin/node",
             .arguments = {kServer.string()},
             .workingDirectory = home,
             .environment = {"PORT=" + std::to_string(port_), "QUILLERY_SERVER_TOKEN=" + kToken,
                             "QUILLERY_TRANSCRIBE=" + kFakeTranscriber.string(),
                             "FAKE_TRANSCRIBE=" + mode, "HOME=" + home.string(),
                             "XDG_STATE_HOME=" + (home / "state").string(),
                             "XDG_CACHE_HOME=" + (home / "cache").string(), "PATH=/usr/bin:/bin"}},
            [](const char*, size_t) {},
            [this](const char* bytes, size_t length) { errors_.append(bytes, length); },
            [](platform::Termination) {});
        // The constructor returns once the port accepts connections, so a page opened next finds
        // the server up. Node's standard error is gathered meanwhile and becomes the message if 20
        // seconds pass without it.
        EXPECT_TRUE(runUntil([&] { return listening(port_); }, 20)) << errors_;
    }
    ~LocalServer() {
        // The error callback holds `this`, so reporting is stopped before the object goes away.
        child_->stopReporting();
        child_->sendSignal(SIGTERM);
    }
    int port() const { return port_; }

  private:
    int port_;
    std::string errors_;
    std::shared_ptr<platform::ChildProcess> child_;
};

// The stand-in Resolve connector, registered with the server; the calls it got, one JSON each.
class FakeConnector {
  public:
    // Needs a server that already listens on `serverPort`. It waits for the "ready" line, so a
    // test can click as soon as the constructor returns.
    FakeConnector(platform::MainQueue& queue, const fs::path& home, int serverPort) {
        child_ = platform::ChildProcess::start(
            queue,
            {.program = "/usr/bin/node",
             .arguments = {kFakeConnector.string(), std::to_string(serverPort), kToken},
             .workingDirectory = home,
             .environment = {"PATH=/usr/bin:/bin"}},
            [this](const char* bytes, size_t length) {
                // Output comes in pieces that need not end at a line break. They are only appended
                // here, and `lines` does the splitting.
                const foundation::MutexLock lock(mutex_);
                output_.append(bytes, length);
            },
            [](const char*, size_t) {}, [](platform::Termination) {});
        EXPECT_TRUE(runUntil([&] { return lines().size() == 1; }, 20));
        EXPECT_EQ(lines().front(), "ready");
    }
    ~FakeConnector() {
        child_->stopReporting();
        child_->sendSignal(SIGTERM);
    }
    std::vector<std::string> lines() const {
        // The lock covers the whole split, and the caller gets a copy, so `calls` can go through
        // the lines without locking again.
        const foundation::MutexLock lock(mutex_);
        std::vector<std::string> lines;
        std::istringstream in(output_);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    // The calls after registration.
    std::vector<Json> calls() const {
        std::vector<Json> calls;
        for (const auto& line : lines()) {
            // "ready" is not JSON and `Json::parse` would throw on it.
            if (line != "ready") {
                calls.push_back(Json::parse(line));
            }
        }
        return calls;
    }

  private:
    mutable foundation::Mutex mutex_;
    std::string output_ GUARDED_BY(mutex_);
    std::shared_ptr<platform::ChildProcess> child_;
};

// The user's answer to the folder chooser: the folder set by the test, or a cancel.
class AnsweringChooser final : public platform::FolderChooser {
  public:
    // Answers before it returns, unlike a real dialog, so a test must set `answer` before the
    // click that leads here.
    void chooseFolder(const std::string& title, Chosen chosen) override {
        titles.push_back(title);
        chosen(answer);
    }
    // Empty at the start, which stands for a cancel.
    std::optional<fs::path> answer;
    std::vector<std::string> titles;
};

using platform::testing::RecordingRevealer;

// The page's state as the test reads it: posted to the "probe" channel on request.
constexpr const char* kReadState = R"(window.webkit.messageHandlers.probe.postMessage({state: {
  words: [...document.querySelectorAll("span.word")].map((s) => [s.textContent, Number(s.dataset.start)]),
  playing: [...document.querySelectorAll("span.word.playing")].map((s) => s.textContent),
  notice: document.getElementById("notice").hidden ? "" : document.getElementById("notice-text").textContent,
  running: !document.getElementById("progress").hidden,
  stage: document.getElementById("stage").textContent,
  status: document.getElementById("status").textContent,
  jobs: document.querySelectorAll("#job-list li").length,
  matches: document.getElementById("matches").textContent,
}}))";

// Each test opens a page, acts on it through `emit`, `click` or a script, and then waits for an
// effect: a record in one of the members below, a call at the connector, or a state read by
// `waitFor`. The page works in the background of the main loop, so a check made without waiting
// could come too early.
class PanelAgainstServer : public ::testing::Test {
  protected:
    // Without `port` a new server is started; with one, none is, and the page is pointed at that
    // port. `token` goes to the page alone, as the server keeps `kToken`, so "stale" makes the two
    // differ. A failed ASSERT in here leaves `open` but not the test that called it.
    void open(const std::string& page, const std::string& mode = "ok",
              std::optional<int> port = std::nullopt, const std::string& token = kToken) {
        if (!port) {
            server_ = std::make_unique<LocalServer>(queue_, home_.path(), mode);
            port = server_->port();
        }
        Json env = page == "panel" ? PanelBridge::envForHost(nullptr, PanelProgram{})
                                   : PanelBridge::envForBridge(nullptr, PanelProgram{});
        // Must come before `PanelPage` is built, since the page takes its `env` at construction.
        addServerAccess(env, token, *port);
        auto view = platform::makeWebKitWebView();
        // Ownership of the view moves into `page_` below; this plain pointer is kept for running
        // scripts and is good only as long as that page lives.
        widget_ = view.get();
        widget_->addScriptMessageHandler("probe", probe_);
        PanelPageHost host;
        // The first three stand in for the host application and record or answer at once; the last
        // two are the product's own operations, given a recording revealer and a prepared chooser.
        // "playhead" answers null, so the position comes from the events a test emits.
        host.operations = {
            {"movePlayhead",
             [this](const Json& args, const Reply& reply) {
                 moves_.push_back(args);
                 replyValue(reply, {{"seconds", args.value("seconds", 0.0)}});
             }},
            {"dragStart",
             [this](const Json& args, const Reply& reply) {
                 drags_.push_back(args);
                 replyValue(reply, {{"started", true}});
             }},
            {"playhead",
             [](const Json&, const Reply& reply) {
                 replyValue(reply, {{"seconds", nullptr}});
             }},
            {"reveal", revealOperation(revealer_)},
            {"saveToFolder",
             saveToFolderOperation(chooser_,
                                   [this](const std::string& line) { log_.push_back(line); })},
        };
        host.log = [this](const std::string& line) { log_.push_back(line); };
        host.opener = &opener_;
        host.pageLoaded = [this] { ++loads_; };
        // On a second `open` this assignment destroys the former page with its view before the new
        // view is added to the window, which as a GtkWindow can hold one child.
        page_ = std::make_unique<PanelPage>(std::move(view), env, std::move(host));
        window_.show(*widget_);
        page_->loadPage(kPages / page / "index.html");
        ASSERT_TRUE(runUntil([&] { return loads_ > 0; }));
        // The page's modules have run once its markup is there (reading it throws before).
        ASSERT_TRUE(waitFor([](const Json&) { return true; }).is_object());
    }

    // Reads the page's state until `wanted` holds of it; the last state read.
    Json waitFor(const std::function<bool(const Json&)>& wanted, double seconds = 15) {
        // Each round clears the old posts, so an earlier state cannot pass for the new one, then
        // asks the page and gives it 2 seconds to post. A script that throws posts nothing, which
        // leaves null and leads to another round. `runUntil` calls its condition again after it
        // has held, so the state returned is a later read than the first match; callers check it
        // again. Rounds are not cut short: with 15 seconds, one begun at 14.9 and the final one
        // can end near 19.
        Json state;
        runUntil(
            [&] {
                probe_->posts.clear();
                widget_->evaluateJavaScript(kReadState);
                runUntil([&] { return probe_->has("state"); }, 2);
                state = probe_->get("state");
                // The object check comes first so that `wanted` may index the state without
                // meeting null.
                return state.is_object() && wanted(state);
            },
            seconds);
        return state;
    }

    // Dumping the selector as JSON gives a quoted and escaped script string. The first match is
    // clicked, so "span.word" means the first word; with no match the script throws and nothing is
    // clicked.
    void click(const std::string& selector) {
        widget_->evaluateJavaScript("document.querySelector(" + Json(selector).dump() +
                                    ").click()");
    }

    std::string logText() const {
        std::string text;
        for (const auto& line : log_) {
            text += line + "\n";
        }
        return text;
    }

    // Members are destroyed from the last to the first: the page goes before the records, chooser
    // and revealer its operations refer to, and the server before the queue and folder it was
    // started with. Keep that order when adding one.
    platform::GLibMainQueue queue_;
    platform::testing::ScratchFolder home_;
    std::unique_ptr<LocalServer> server_;
    std::shared_ptr<Probe> probe_ = std::make_shared<Probe>();
    RecordingOpener opener_;
    AnsweringChooser chooser_;
    RecordingRevealer revealer_;
    std::vector<Json> moves_;
    std::vector<Json> drags_;
    std::vector<std::string> log_;
    int loads_ = 0;
    TestWindow window_;
    platform::WebKitWebViewWidget* widget_ = nullptr;
    std::unique_ptr<PanelPage> page_;
};

// A file that cannot be opened gives an empty string, so a comparison fails instead of throwing.
std::string contentsOf(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(PanelAgainstServer, FinalCutTranscribesADropMovesThePlayheadToAWordAndExportsSRT) {
    open("panel");
    // As Final Cut drops a clip from its browser: FCPXML naming the media file.
    page_->emit("drop",
                {{"xml", R"(<fcpxml version="1.10"><resources><asset id="r1" src="file://)" +
                             kSample.string() + R"("/></resources></fcpxml>)"},
                 {"type", "com.apple.finalcutpro.xml.v1-10"}});
    // Waits for the job to end as well as for words.
    const Json shown =
        waitFor([](const Json& s) { return !s["words"].empty() && !s["running"].get<bool>(); });
    // The stand-in transcriber's document, one the real one wrote.
    const Json words = Json::array({Json::array({"He", 0.425}), Json::array({"was", 0.535}),
                                    Json::array({"not", 0.765}), Json::array({"an", 1.325}),
                                    Json::array({"ill-disposed", 1.505}),
                                    Json::array({"young", 2.315}), Json::array({"man.", 2.535})});
    ASSERT_EQ(shown["words"], words) << shown.dump() << logText();
    EXPECT_EQ(shown["notice"], "");

    click("span.word");
    ASSERT_TRUE(runUntil([&] { return !moves_.empty(); })) << logText();
    EXPECT_EQ(moves_.front(), (Json{{"seconds", 0.425}}));

    // From the keyboard: a word chosen with the arrow keys, the playhead moved with Enter.
    widget_->evaluateJavaScript(R"(const t = document.getElementById("transcript");
        for (const key of ["ArrowRight", "Enter"]) t.dispatchEvent(new KeyboardEvent("keydown", {key}));)");
    ASSERT_TRUE(runUntil([&] { return moves_.size() == 2; })) << logText();
    EXPECT_EQ(moves_.back(), (Json{{"seconds", 0.535}}));
    // The search finds the word and steps to it.
    widget_->evaluateJavaScript(R"(const s = document.getElementById("search"); s.value = "ILL";
        s.dispatchEvent(new Event("input")); document.getElementById("next").click();)");
    EXPECT_EQ(waitFor([](const Json& s) { return s["matches"] == "1 of 1"; })["matches"], "1 of 1");

    page_->emit("playheadTimeChanged", {{"seconds", 0.45}});
    // 0.45 s lies between the start of "He" at 0.425 and that of "was" at 0.535. `playing` is a
    // list, hence the one-element array.
    EXPECT_EQ(waitFor([](const Json& s) { return !s["playing"].empty(); })["playing"], Json{"He"});

    widget_->evaluateJavaScript(
        R"(document.getElementById("captions").dispatchEvent(new MouseEvent("mousedown", {button: 0})))");
    ASSERT_TRUE(runUntil([&] { return !drags_.empty(); })) << logText();
    EXPECT_EQ(drags_.front()["label"], "sense-and-sensibility captions");
    // Times are in steps of 100/3000 s, or 1/30 s. The first word's 0.425 s is 12.75 steps and the
    // caption starts at the next whole one, 13; with 77 steps of duration it ends at 90, or 3 s.
    EXPECT_NE(
        drags_.front()["xml"].get<std::string>().find(
            R"(<caption lane="1" offset="1300/3000s" duration="7700/3000s" name="He was not)"),
        std::string::npos)
        << drags_.front()["xml"];

    const fs::path folder = home_.path() / "exports";
    fs::create_directories(folder);
    chooser_.answer = folder;
    click("#export-srt");
    const fs::path srt = folder / "sense-and-sensibility.srt";
    // Waiting for the reveal has to cover the save too, because the file is read right after it.
    ASSERT_TRUE(runUntil([&] { return !revealer_.revealed.empty(); })) << logText();
    EXPECT_EQ(revealer_.revealed, std::vector<fs::path>{srt});
    EXPECT_EQ(contentsOf(srt), "srt\n");  // the server's file, as the transcriber wrote it
    EXPECT_EQ(waitFor([](const Json& s) { return s["jobs"] == 1; })["jobs"], 1);
}

TEST_F(PanelAgainstServer, ResolveMovesThePlayheadThroughTheConnectorAndImportsTheCaptions) {
    open("panel-resolve");
    const FakeConnector connector(queue_, home_.path(), server_->port());
    page_->emit("drop", {{"files", {kSample.string()}}});
    ASSERT_FALSE(waitFor([](const Json& s) { return !s["words"].empty(); })["words"].empty());

    click("span.word");  // "He" at 0.425 s: frame 11 at 25 fps is the first one on it
    ASSERT_TRUE(runUntil([&] { return !connector.calls().empty(); })) << logText();
    // 0.425 s × 25 is 10.625: frame 10 starts at 0.40 s, before the word, and frame 11 at 0.44 s.
    // The timecode counts from 01:00:00:00.
    EXPECT_EQ(connector.calls().front(),
              (Json{{"operation", "setTimecode"}, {"args", {{"timecode", "01:00:00:11"}}}}));
    // The connector's timecode, read back, puts the word under the playhead.
    EXPECT_EQ(waitFor([](const Json& s) { return !s["playing"].empty(); })["playing"], Json{"He"});

    chooser_.answer = home_.path();
    click("#captions");
    // Exactly two calls: reading the timecode back must not appear among the connector's lines, or
    // this count would be off.
    ASSERT_TRUE(runUntil([&] { return connector.calls().size() == 2; })) << logText();
    EXPECT_EQ(connector.calls().back(),
              (Json{{"operation", "importSubtitles"},
                    {"args", {{"path", (home_.path() / "sense-and-sensibility.srt").string()}}}}));
}

TEST_F(PanelAgainstServer, ACancelledFolderChoiceSavesNothing) {
    open("panel");
    // As Final Cut drops a clip from its browser: FCPXML naming the media file.
    page_->emit("drop",
                {{"xml", R"(<fcpxml version="1.10"><resources><asset id="r1" src="file://)" +
                             kSample.string() + R"("/></resources></fcpxml>)"},
                 {"type", "com.apple.finalcutpro.xml.v1-10"}});
    const Json shown = waitFor([](const Json& s) { return !s["words"].empty(); });
    ASSERT_FALSE(shown["words"].empty()) << shown.dump() << logText();
    click("#export-all");
    EXPECT_EQ(waitFor([](const Json& s) { return s["status"] == "export cancelled"; })["status"],
              "export cancelled");
    // Shows that the chooser was really asked, so the empty reveal list below comes from the
    // cancel.
    EXPECT_EQ(chooser_.titles.size(), 1U);
    EXPECT_TRUE(revealer_.revealed.empty());
}

TEST_F(PanelAgainstServer, AReloadReattachesToTheRunningJobWhichTheUserCancels) {
    // The "wait" mode keeps the job running, so there is still one to find after the reload.
    open("panel-resolve", "wait");
    page_->emit("drop", {{"files", {kSample.string()}}});
    ASSERT_TRUE(waitFor([](const Json& s) { return s["running"].get<bool>(); })["running"]);
    page_->webView().reload();
    // `open` returned after the first load, so a second one means the new page is there. Without
    // this wait the old page, also running, could be the one read.
    ASSERT_TRUE(runUntil([&] { return loads_ > 1; }));
    const Json again = waitFor([](const Json& s) {
        return s["running"].get<bool>() && s["stage"].get<std::string>().find("Recognizing") == 0;
    });
    ASSERT_TRUE(again["running"]) << again.dump();
    click("#cancel");
    const Json cancelled =
        waitFor([](const Json& s) { return s["status"] == "transcription cancelled"; });
    EXPECT_FALSE(cancelled["running"]) << cancelled.dump();
}

TEST_F(PanelAgainstServer, ErrorsSayWhatWentWrongAndWhatToDo) {
    // `action` is "drop", a selector to click before "#transcribe", or empty when the notice must
    // appear from loading alone. `notice` is only the beginning of the expected text.
    struct Case {
        std::string page, mode, action, notice;
        bool serverDown;
        std::string token = kToken;
    };
    const std::vector<Case> cases = {
        {"panel", "fail", "drop", "The transcription of sense-and-sensibility.wav failed", false},
        {"panel-resolve", "ok", "#timeline", "DaVinci Resolve is not connected to Quillery", false},
        {"panel", "ok", "", "Quillery's local server is not answering", true},
        {"panel", "ok", "", "This panel has no key to Quillery's local server", false, ""},
        {"panel", "ok", "", "Quillery's local server did not accept this panel", false, "stale"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notice);
        // The previous case's server is stopped and the count set back; with an old count above 0,
        // `open` would not wait for this case's page to load.
        server_.reset();
        loads_ = 0;
        // A port that nothing listens on plays the server that is down, and passing it keeps
        // `open` from starting one.
        open(c.page, c.mode, c.serverDown ? std::optional(freePort()) : std::nullopt, c.token);
        if (c.action == "drop") {
            page_->emit("drop", {{"files", {kSample.string()}}});
        } else if (!c.action.empty()) {
            click(c.action);
            click("#transcribe");
        }
        // `find` gives 0 only when the notice starts with the text; an empty notice gives npos, so
        // the wait goes on.
        const Json state = waitFor(
            [&](const Json& s) { return s["notice"].get<std::string>().find(c.notice) == 0; });
        EXPECT_EQ(state["notice"].get<std::string>().find(c.notice), 0U) << state.dump();
    }
}

}  // namespace
}  // namespace quillery::panel
