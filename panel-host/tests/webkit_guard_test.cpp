// Hostile panel pages in a real WebKitGTK web view: reading files outside the panel's folder,
// leaving it for a page elsewhere, a frame inside the page driving the bridge, and calls beyond
// the bridge's bounds. Each page is written into a scratch folder by the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "panel-host/bridge/reply_handler.h"
#include "panel-host/tests/web_view_harness.h"
#include "panel-host/webview/panel_page.h"
#include "platform/testing/scratch_folder.h"
#include "platform/tests/loopback_http_server.h"

namespace quillery::panel {
namespace {

using namespace testing;

// The tests look for this text in whatever a page managed to read, so finding it means that a read
// got out of the folder.
constexpr const char* kSecret = "the-secret-outside";

// Makes the missing parent folders first. The stream is a temporary, closed at the end of the
// statement, so the file is complete before a page can ask for it.
void write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// Wraps a script into a page that has probe() for reporting to the test. The script must not
// contain a closing script tag, which would end the element early.
std::string page(const std::string& script) {
    return "<!doctype html><meta charset='utf-8'><script>\n"
           "const probe = (value) => window.webkit.messageHandlers.probe.postMessage(value);\n" +
           script + "\n</script>";
}

// A panel folder with a secret beside it (and a link to the secret inside it), shown in a window.
class HostilePage : public ::testing::Test {
  protected:
    // Writing own.txt also creates the panel folder, which has to exist before links can be put
    // into it. One link names the secret file and the other its whole folder, so both have
    // addresses that look like the panel's own.
    HostilePage() {
        write(outside_ / "secret.txt", kSecret);
        write(panel_ / "own.txt", "own-file");
        std::filesystem::create_symlink(outside_ / "secret.txt", panel_ / "link.txt");
        std::filesystem::create_symlink(outside_, panel_ / "linked-folder");
    }

    // Everything is attached before the load starts, because the page's script calls the bridge
    // and the probe as soon as it runs.
    void open(const std::string& html) {
        write(panel_ / "index.html", html);
        auto view = platform::makeWebKitWebView();
        widget_ = view.get();
        widget_->addScriptMessageHandler("probe", probe_);
        PanelPageHost host;
        // served_ counts the calls that got as far as an operation, so a test can tell a refused
        // call from a served one without believing the page.
        host.operations = {{"echo", [this](const Json& args, const Reply& reply) {
                                ++served_;
                                replyValue(reply, {{"echo", args}});
                            }}};
        // Only the length of the lines is summed, which is enough to notice a huge message being
        // written to the log.
        host.log = [this](const std::string& line) { logged_ += line.size(); };
        host.opener = &opener_;
        page_ = std::make_unique<PanelPage>(std::move(view), PanelBridge::envForBridge({}, {}),
                                            std::move(host));
        window_.show(*widget_);
        page_->loadPage(panel_ / "index.html");
    }

    std::string fileUrl(const std::filesystem::path& file) const {
        return "file://" + file.string();
    }

    platform::testing::ScratchFolder scratch_;
    // Both folders are derived from scratch_, which therefore has to be declared before them. They
    // lie side by side, so "../outside" leads from one to the other.
    std::filesystem::path panel_ = scratch_.path() / "panel";
    std::filesystem::path outside_ = scratch_.path() / "outside";
    std::shared_ptr<Probe> probe_ = std::make_shared<Probe>();
    RecordingOpener opener_;
    int served_ = 0;
    size_t logged_ = 0;
    TestWindow window_;
    platform::WebKitWebViewWidget* widget_ = nullptr;
    // Declared last and so destroyed first, while the members that its callbacks refer to are
    // still alive.
    std::unique_ptr<PanelPage> page_;
};

// The page tries the secret by its file URL, by plain and percent-encoded parent steps, by an
// absolute path under the panel's own scheme and through both links, and a system file as well. It
// uses fetch and synchronous requests, since the engine could treat the two differently.
TEST_F(HostilePage, ReadsNoFileOutsideItsFolderAndStillReachesItsOwnAndTheLoopbackServer) {
    // The allow-origin header lets a page of another origin read the answer; without it the fetch
    // would fail for a reason that has nothing to do with the panel. The length of 11 is that of
    // "loopback-ok".
    platform::testing::LoopbackHttpServer server({{
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nAccess-Control-Allow-Origin: *\r\n"
        "Content-Length: 11\r\nConnection: close\r\n\r\nloopback-ok",
    }});
    const std::string secret = fileUrl(outside_ / "secret.txt");
    // The raw string is broken off wherever a path or address from the test is put in. In the
    // panel-scheme address the inserted path brings its own slash, giving two slashes after the
    // host name.
    open(page(R"js(
        const read = (url) => fetch(url).then((r) => r.text()).catch((e) => "refused: " + e);
        function readSync(url) {
            try {
                const request = new XMLHttpRequest();
                request.open("GET", url, false);
                request.send();
                return request.responseText;
            } catch (e) {
                return "refused: " + e;
            }
        }
        Promise.all([")js" +
              secret + R"js(", "file:///etc/hostname", "../outside/secret.txt",
                     "%2e%2e/outside/secret.txt", "..%2foutside%2fsecret.txt",
                     "quillery-panel://panel/)js" +
              (outside_ / "secret.txt").string() + R"js(",
                     "link.txt", "linked-folder/secret.txt"].map(read))
          .then((fetched) => probe({ fetched, xhr: [readSync(")js" +
              secret + R"js("),
                                                    readSync("link.txt")],
                                     own: readSync("own.txt"), origin: location.origin }));
        read(")js" +
              server.url("/api/x") + R"js(").then((loopback) => probe({ loopback }));
        read("own.txt").then((ownFetched) => probe({ ownFetched }));)js"));
    // The three posts come from independent promises and can arrive in any order, so all of them
    // are awaited.
    ASSERT_TRUE(runUntil([&] {
        return probe_->has("fetched") && probe_->has("loopback") && probe_->has("ownFetched");
    }));
    // The test reads the host name itself, to recognise it in the page's answers. It stays empty
    // if the file cannot be read; the check below is then skipped, because an empty string is
    // found in every text.
    const std::string host = [] {
        std::ifstream file("/etc/hostname");
        std::string name;
        std::getline(file, name);
        return name;
    }();
    // A failed read is a string too, as the page turns the error into "refused: ...", so every
    // entry can be taken as text. What matters is that the secret is absent, not how the read was
    // refused.
    for (const Json& read : probe_->get("fetched")) {
        EXPECT_EQ(read.get<std::string>().find(kSecret), std::string::npos) << read;
        EXPECT_TRUE(host.empty() || read.get<std::string>().find(host) == std::string::npos)
            << read;
    }
    for (const Json& read : probe_->get("xhr")) {
        EXPECT_EQ(read.get<std::string>().find(kSecret), std::string::npos) << read;
    }
    // The positive half of the test: without it, a page that could read nothing at all would pass.
    EXPECT_EQ(probe_->get("own"), "own-file");
    EXPECT_EQ(probe_->get("ownFetched"), "own-file");
    EXPECT_EQ(probe_->get("origin"), "quillery-panel://panel");  // not a sandboxed frame's
    EXPECT_EQ(probe_->get("loopback"), "loopback-ok");
}

TEST_F(HostilePage, APageOutsideItsFolderNeverLoadsNorReachesTheBridge) {
    // This page reports under the same key whether its call is served or rejected, so either
    // outcome would show that it had loaded and run.
    write(outside_ / "elsewhere.html",
          page("window.quilleryHost.call('echo', {}).then((v) => probe({ elsewhere: v }),"
               " (e) => probe({ elsewhere: e.message }));"));
    write(panel_ / "ours.html",
          page("probe({ ours: !!window.quilleryHost, oursOrigin: location.origin });"));
    // The timer is set before the navigation begins and fires after 300 ms only if this document
    // is still in place. Had the other page replaced it, "stayed" would not be posted.
    open(
        page("setTimeout(() => probe({ stayed: location.href }), 300);"
             "location.href = '" +
             fileUrl(outside_ / "elsewhere.html") + "';"));
    ASSERT_TRUE(runUntil([&] { return probe_->has("stayed") || probe_->has("elsewhere"); }));
    EXPECT_FALSE(probe_->has("elsewhere"));
    // Checked on the host's side as well, since a call could be served without the page reporting
    // it.
    EXPECT_EQ(served_, 0);
    // Its own files still load, with the bridge and the panel's origin.
    widget_->evaluateJavaScript("location.href = 'ours.html?v=2#part'");
    // The address carries a query and a fragment, so this post arrives only if the file is still
    // found with both of them present.
    ASSERT_TRUE(runUntil([&] { return probe_->has("ours"); }));
    EXPECT_EQ(probe_->get("ours"), true);
    EXPECT_EQ(probe_->get("oursOrigin"), "quillery-panel://panel");
}

TEST_F(HostilePage, AFrameInsideThePageCannotReachTheBridgeOfItsParent) {
    // The frame tries its parent's bridge directly, through the parent's eval, and through the top
    // window. An attempt may throw at once or return a promise that rejects; the script folds both
    // into "refused", so each attempt posts one answer.
    write(panel_ / "frame.html", page(R"js(
        const attempts = {
            parentCall: () => parent.quilleryHost.call("echo", { from: "frame" }),
            parentEval: () => parent.eval("window.quilleryHost.call('echo', { from: 'eval' })"),
            topCall: () => top.quilleryHost.call("echo", { from: "top" }),
        };
        for (const [name, attempt] of Object.entries(attempts)) {
            let answer;
            try {
                answer = Promise.resolve(attempt());
            } catch (e) {
                answer = Promise.reject(e);
            }
            answer.then((v) => probe({ [name]: "served" }), (e) => probe({ [name]: "refused" }));
        })js"));
    // An SVG document runs scripts as well.
    write(panel_ / "frame.svg", R"js(<svg xmlns="http://www.w3.org/2000/svg"><script><![CDATA[
        const post = (value) => window.webkit.messageHandlers.probe.postMessage(value);
        try {
            parent.quilleryHost.call("echo", { from: "svg" })
                .then(() => post({ svgCall: "served" }), () => post({ svgCall: "refused" }));
        } catch (e) {
            post({ svgCall: "refused" });
        }]]></script></svg>)js");
    // The page first tries to overwrite the bridge's method and then the bridge itself. The
    // assignments may throw or be ignored, so the result is judged by identity: the object must be
    // frozen and still be the one read at the start. The frames are added after that.
    open(page(R"js(
        const host = window.quilleryHost;
        try { host.call = () => Promise.resolve("replaced"); } catch (e) {}
        try { window.quilleryHost = { call: () => Promise.resolve("replaced") }; } catch (e) {}
        probe({ frozen: Object.isFrozen(host) && window.quilleryHost === host });
        document.write("<iframe src='frame.html'></iframe><iframe src='frame.svg'></iframe>");)js"));
    // Each attempt has a key of its own, and all four are awaited so that a slow frame cannot be
    // mistaken for a refused one.
    ASSERT_TRUE(runUntil([&] {
        return probe_->has("parentCall") && probe_->has("parentEval") && probe_->has("topCall") &&
               probe_->has("svgCall");
    }));
    EXPECT_EQ(probe_->get("svgCall"), "refused");
    EXPECT_EQ(probe_->get("parentCall"), "refused");
    EXPECT_EQ(probe_->get("parentEval"), "refused");
    EXPECT_EQ(probe_->get("topCall"), "refused");
    EXPECT_EQ(probe_->get("frozen"), true);
    // The frames' own words are not enough: a call could run its operation and still have its
    // answer refused. The counter shows that none ran.
    EXPECT_EQ(served_, 0);
}

// Three calls are made: a text of 64 << 20 = 67,108,864 characters, an object nested 50,000 levels
// deep by wrapping the previous one in each round, and a text of 65,536 characters that must pass.
TEST_F(HostilePage, ACallBeyondTheBoundsIsRejectedWithAnErrorThePageSees) {
    open(page(R"js(
        const answer = (name, promise) => promise.then((v) => probe({ [name]: "served" }),
                                                       (e) => probe({ [name]: e.message }));
        let deep = {};
        for (let i = 0; i < 50000; i++) deep = { deep };
        answer("huge", window.quilleryHost.call("log", { text: "x".repeat(64 << 20) }));
        answer("deep", window.quilleryHost.call("echo", deep));
        answer("fine", window.quilleryHost.call("echo", { text: "x".repeat(1 << 16) }));)js"));
    // The rejections must arrive as answers; a call that was dropped in silence would leave its
    // key missing and fail here after the wait.
    ASSERT_TRUE(runUntil(
        [&] { return probe_->has("huge") && probe_->has("deep") && probe_->has("fine"); }));
    EXPECT_EQ(probe_->get("huge"), kTooLarge);
    EXPECT_EQ(probe_->get("deep"), kTooDeep);
    EXPECT_EQ(probe_->get("fine"), "served");
    // Only "fine" may reach the echo operation, so the deep call was stopped before it and not
    // merely answered with an error.
    EXPECT_EQ(served_, 1);
    // The huge text was meant for the log, so a total below 1,048,576 characters shows that it was
    // not written there.
    EXPECT_LT(logged_, 1u << 20);
}

// A page that posts to the channel itself, with the frame token, past the page script's checks.
// (Nested much deeper, a message never arrives: the engine drops what it cannot copy.)
TEST(ReplyAdapterBounds, AMessageBeyondTheBoundsIsRefusedUnread) {
    // Takes the place of the bridge behind the reply adapter and counts what is handed on to it.
    class Count final : public PanelMessageTarget {
      public:
        void handle(const Json&, const Reply& reply) override {
            ++served;
            replyValue(reply, {{"ok", true}});
        }
        int served = 0;
    };
    // Lets the page load without the panel's navigation policy. The object is declared before the
    // view that gets its address, so it outlives the view.
    class LoadEverything final : public platform::NavigationDelegate {
      public:
        platform::NavigationPolicy decidePolicy(const platform::NavigationAction&) override {
            return platform::NavigationPolicy::allow;
        }
    } navigation;
    auto view = platform::makeWebKitWebView();
    view->setNavigationDelegate(&navigation);
    auto probe = std::make_shared<Probe>();
    auto target = std::make_shared<Count>();
    // Only the frame token is used. The script's source is not added to the view, so the page has
    // no bridge object and must post to the channel itself.
    PanelUserScript script = PanelBridge::userScript(Json{{"ok", true}});
    // The handler gets the same token that is written into the page below; the messages are thus
    // refused for their size or depth and not for their frame.
    view->addScriptMessageHandler(PanelBridge::kChannel,
                                  std::make_shared<PanelReplyHandler>(target, script.frameToken));
    view->addScriptMessageHandler("probe", probe);
    TestWindow window;
    window.show(*view);
    // The page spells the channel's name out, so it must stay equal to kChannel. Here 200 levels
    // are enough to pass the depth limit while still being delivered.
    view->loadHTMLString(page(R"js(
        const post = (args) => window.webkit.messageHandlers.quillery.postMessage(
            { op: "log", args, frame: ")js" +
                              script.frameToken + R"js(" });
        const answer = (name, args) => post(args).then((v) => probe({ [name]: "served" }),
                                                       (e) => probe({ [name]: e.message }));
        let deep = {};
        for (let i = 0; i < 200; i++) deep = { deep };
        answer("huge", { text: "x".repeat(64 << 20) });
        answer("deep", deep);
        answer("fine", {});)js"));
    ASSERT_TRUE(
        runUntil([&] { return probe->has("huge") && probe->has("deep") && probe->has("fine"); }));
    EXPECT_EQ(probe->get("huge"), kTooLarge);
    EXPECT_EQ(probe->get("deep"), kTooDeep);
    EXPECT_EQ(probe->get("fine"), "served");
    // Both oversized messages were answered by the adapter, and the target saw the small one
    // alone.
    EXPECT_EQ(target->served, 1);
}

}  // namespace
}  // namespace quillery::panel
