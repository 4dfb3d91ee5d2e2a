// The bridge, the navigation policy and the reply adapter in a real WebKitGTK web view on the
// test's X display (run under xvfb-run).
#include <gtest/gtest.h>

#include <webkit2/webkit2.h>

#include <filesystem>

#include "panel-host/bridge/reply_handler.h"
#include "panel-host/tests/web_view_harness.h"
#include "panel-host/webview/panel_page.h"

namespace quillery::panel {
namespace {

using namespace testing;

const std::filesystem::path kFixtures = QUILLERY_PANEL_FIXTURES;

// GTK has to be initialised before a test creates a window. A failed assertion here keeps
// googletest from running the tests, so a missing display gives one clear message.
class GtkEnvironment final : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
};
// Registered while the program's statics are initialised, before the tests run. Googletest owns
// the object and deletes it; the variable is only there to make the call happen.
const auto* const kGtk = ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

// A panel page in a shown window, with a probe channel, a recording URL opener and a log.
class PanelInWebView : public ::testing::Test {
  protected:
    // Callbacks and handlers are in place before the load starts, so nothing the page posts early
    // is lost. contentProcessEnded_ is copied into the host here, so a test has to set it before
    // calling this; setting it later changes nothing.
    void open(const std::string& fixture, OperationTable operations = {}) {
        auto view = platform::makeWebKitWebView();
        widget_ = view.get();
        widget_->addScriptMessageHandler("probe", probe_);
        PanelPageHost host;
        host.operations = std::move(operations);
        host.log = [this](const std::string& line) { log_.push_back(line); };
        host.opener = &opener_;
        host.pageLoaded = [this] { ++loads_; };
        host.contentProcessEnded = contentProcessEnded_;
        page_ = std::make_unique<PanelPage>(std::move(view), env_, std::move(host));
        window_.show(*widget_);
        page_->loadPage(kFixtures / fixture);
    }

    // Compares whole lines, including the level in front, not parts of them.
    bool logged(const std::string& line) const {
        return std::find(log_.begin(), log_.end(), line) != log_.end();
    }

    // The environment given to the page, kept so that a test can compare it with the one the page
    // reports.
    Json env_ = PanelBridge::envForBridge(Json{{"port", 9876}}, PanelProgram{});
    std::shared_ptr<Probe> probe_ = std::make_shared<Probe>();
    RecordingOpener opener_;
    std::vector<std::string> log_;
    int loads_ = 0;
    std::function<void()> contentProcessEnded_;
    TestWindow window_;
    platform::WebKitWebViewWidget* widget_ = nullptr;
    // Declared last and so destroyed first, before the window, log and opener used by its
    // callbacks.
    std::unique_ptr<PanelPage> page_;
};

// Wraps the arguments it is given: {"a": 1} comes back as {"echo": {"a": 1}}, so a test can tell
// the answer from the request.
OperationTable echoTable() {
    return {{"echo", [](const Json& args, const Reply& reply) {
                 replyValue(reply, {{"echo", args}});
             }}};
}

TEST_F(PanelInWebView, CallsResolveWithTheReplyAndRejectWithTheErrorWord) {
    open("bridge.html", echoTable());
    // The three calls settle independently, so the test waits for all of their keys before it
    // compares anything.
    ASSERT_TRUE(runUntil([&] {
        return probe_->has("echo") && probe_->has("unknownError") && probe_->has("badError");
    }));
    EXPECT_EQ(probe_->get("env"), env_);
    EXPECT_EQ(probe_->get("echo"), (Json{{"echo", {{"a", 1}}}}));
    EXPECT_EQ(probe_->get("unknownError"), "unknown_op");
    EXPECT_EQ(probe_->get("badError"), "bad_message");
}

// The name is we"ird\name once C++ has read the literal. It reaches the listener only if emit
// escapes both characters when it hands the name to the page.
TEST_F(PanelInWebView, EventsReachListenersWithQuotesAndBackslashesInTheirNames) {
    open("bridge.html");
    // An event is not kept for later listeners here, so the test waits for the page's word that it
    // is ready.
    ASSERT_TRUE(runUntil([&] { return probe_->has("ready"); }));
    page_->emit("we\"ird\\name", Json{{"n", 1}});
    ASSERT_TRUE(runUntil([&] { return probe_->has("event"); }));
    EXPECT_EQ(probe_->get("event"), (Json{{"n", 1}}));
}

TEST_F(PanelInWebView, ConsoleLinesAndUncaughtErrorsArriveAsLogCalls) {
    open("bridge.html");
    ASSERT_TRUE(runUntil([&] { return logged(R"([info] hello {"b":[1,2]})"); }));
    // Cleared so that the lines counted next come from the second page alone.
    log_.clear();
    page_->loadPage(kFixtures / "uncaught.html");
    ASSERT_TRUE(runUntil([&] { return log_.size() >= 2; }));
    EXPECT_PRED2(
        [](const std::vector<std::string>& lines, const std::string& prefix) {
            // Looks for any line with the prefix, as the order of the lines and the rest of the
            // message are not fixed. As a predicate assertion it prints the whole log when it
            // fails.
            for (const auto& line : lines) {
                // rfind with position 0 can match only at the start of the line, which makes it a
                // test for a prefix.
                if (line.rfind(prefix, 0) == 0) {
                    return true;
                }
            }
            return false;
        },
        log_, "[error] Uncaught ");
}

TEST_F(PanelInWebView, LinksToLocalFilesLoadAndWebLinksGoToTheBrowser) {
    open("links.html");
    ASSERT_TRUE(runUntil([&] { return probe_->has("links"); }));
    auto click = [&](const std::string& id) {
        widget_->evaluateJavaScript("document.getElementById('" + id + "').click()");
    };
    // Clicked alone first, to have one plain case settled before several clicks are sent together.
    click("web");
    ASSERT_TRUE(runUntil([&] { return !opener_.opened.empty(); }));
    EXPECT_EQ(opener_.opened, (std::vector<std::string>{"https://example.com/help"}));
    opener_.opened.clear();

    // The two addresses expected below are in the order of these clicks. The mail link and the
    // local file with a target of its own must open nothing.
    for (const char* id : {"mail", "localBlank", "blank", "capital"}) {
        click(id);
    }
    widget_->evaluateJavaScript("window.open('https://example.com/popup')");
    // That something does not happen cannot be awaited, so the loop gets half a second in which a
    // wrong load or opening would show.
    runFor(0.5);
    EXPECT_FALSE(probe_->has("other"));  // nothing loaded inside, no window made
    // The engine decides on the parsed URL, whose scheme it has already lower-cased: a link
    // written "HTTPS://" is a web link by then. A script's window.open without a user gesture
    // is blocked before any decision.
    EXPECT_EQ(opener_.opened, (std::vector<std::string>{"https://example.com/blank",
                                                        "https://example.com/capital"}));

    // Comes last because it replaces the document that holds the links.
    click("local");
    ASSERT_TRUE(runUntil([&] { return probe_->has("other"); }));
    EXPECT_EQ(probe_->get("other"), true);  // a fresh bridge in the new document
}

TEST_F(PanelInWebView, OpenExternalFromThePageOpensExactlyWebAddresses) {
    open("bridge.html");
    ASSERT_TRUE(runUntil([&] { return probe_->has("ready"); }));
    widget_->evaluateJavaScript(R"(
        Promise.all(["https://example.com/x", "HTTPS://example.com/y", "mailto:a@b.c"].map(
            (url) => window.quilleryHost.call("openExternal", { url })))
          .then((answers) => probe({ answers }));)");
    ASSERT_TRUE(runUntil([&] { return probe_->has("answers"); }));
    EXPECT_EQ(probe_->get("answers"), (Json{{{"ok", true}}, {{"ok", false}}, {{"ok", false}}}));
    EXPECT_EQ(opener_.opened, (std::vector<std::string>{"https://example.com/x"}));
}

TEST_F(PanelInWebView, AFrameInsideThePageIsNotServed) {
    open("frames.html", echoTable());
    // Waits for either answer, so a frame that is served fails the comparison at once instead of
    // running into the time limit.
    ASSERT_TRUE(
        runUntil([&] { return probe_->has("frameRefused") || probe_->has("frameServed"); }));
    EXPECT_EQ(probe_->get("frameRefused"), "bad_message");
    EXPECT_EQ(probe_->get("frameHost"), false);
}

TEST_F(PanelInWebView, AnHtmlTextLoadsAsABlankPageWithTheBridge) {
    // A real page is loaded first, so the text has a document to replace and the bridge has to
    // appear again in the new one.
    open("other.html");
    ASSERT_TRUE(runUntil([&] { return probe_->has("other"); }));
    widget_->loadHTMLString(
        "<p>missing</p><script>window.webkit.messageHandlers.probe.postMessage("
        "{ text: location.href, bridge: !!window.quilleryHost })</script>");
    ASSERT_TRUE(runUntil([&] { return probe_->has("text"); }));
    EXPECT_EQ(probe_->get("text"), "about:blank");
    EXPECT_EQ(probe_->get("bridge"), true);
}

TEST_F(PanelInWebView, AnEndedWebProcessIsReportedAndThePageReloaded) {
    bool ended = false;
    // Set before open(), which copies it into the page's host.
    contentProcessEnded_ = [&] { ended = true; };
    open("bridge.html");
    ASSERT_TRUE(runUntil([&] { return loads_ == 1 && probe_->has("ready"); }));
    // Emptied so that the next "ready" can come only from the reloaded page and not from the first
    // load.
    probe_->posts.clear();
    webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(widget_->widget()));
    // The test never loads the page again itself, so the second load is the page's own answer to
    // the ended process.
    ASSERT_TRUE(runUntil([&] { return loads_ == 2 && probe_->has("ready"); }));
    EXPECT_TRUE(ended);
}

// The adapter must not keep its target alive: once the last outside reference is dropped, a call
// has to be answered with "gone" and not left open.
TEST(ReplyAdapterInWebView, AnswersGoneOnceItsTargetIsGone) {
    class Echo final : public PanelMessageTarget {
      public:
        void handle(const Json&, const Reply& reply) override { replyValue(reply, {{"ok", true}}); }
    };
    class LoadEverything final : public platform::NavigationDelegate {
      public:
        platform::NavigationPolicy decidePolicy(const platform::NavigationAction&) override {
            return platform::NavigationPolicy::allow;
        }
    } navigation;
    auto view = platform::makeWebKitWebView();
    view->setNavigationDelegate(&navigation);
    auto probe = std::make_shared<Probe>();
    auto target = std::make_shared<Echo>();
    PanelUserScript script = PanelBridge::userScript(Json{{"ok", true}});
    // The page script is installed by hand because no PanelPage is involved here.
    view->addUserScript(script.source);
    view->addScriptMessageHandler(PanelBridge::kChannel,
                                  std::make_shared<PanelReplyHandler>(target, script.frameToken));
    view->addScriptMessageHandler("probe", probe);
    TestWindow window;
    window.show(*view);
    // Dropped after the handler was made and before the page loads, so every call finds the target
    // already gone.
    target.reset();
    view->loadFile(kFixtures / "gone.html", kFixtures);
    ASSERT_TRUE(runUntil([&] { return probe->has("refused") || probe->has("served"); }));
    EXPECT_EQ(probe->get("refused"), "gone");
}

}  // namespace
}  // namespace quillery::panel
