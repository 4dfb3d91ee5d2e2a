// The Resolve panel window on the test's X display (xvfb-run), with a real web view and page, and
// a stand-in file manager on a private session bus (dbus-run-session).
#include "helper-app/Sources/panelwindow/resolve_panel_window_controller.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <list>
#include <regex>
#include <sstream>

#include "foundation/files.h"
#include "helper-app/tests/resolve/log_lines.h"
#include "helper-app/tests/temporary_home.h"
#include "panel-host/tests/web_view_harness.h"
#include "platform/testing/recording_opener.h"
#include "platform/tests/stub_file_manager.h"
#include "platform/webview/webkit_web_view.h"

namespace fs = std::filesystem;
using foundation::Json;
using quillery::helper::LogRotator;
using quillery::helper::ResolvePanelWindowController;
using quillery::panel::testing::runFor;
using quillery::panel::testing::runUntil;

namespace {

// Stands in for the helper bundle's resources folder: the page is looked up below it as
// panel-resolve/index.html.
const fs::path kFixtures = QUILLERY_RESOLVE_FIXTURES;

// GTK has to be initialised before the fixture makes its first window; a global environment does
// that once, ahead of the first test's SetUp.
class GtkEnvironment final : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
};
// The pointer exists so that its initialiser runs during static initialisation, which registers
// the environment before the tests start. GoogleTest owns the object and deletes it, so nothing
// here may.
const auto* const kGtk = ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

// The user's answer to the folder chooser, set by the test.
class AnsweringChooser final : public platform::FolderChooser {
  public:
    // Answers inside the call, without a turn of the main loop, so a test can read the reply as
    // soon as callFromPage returns. An empty answer stands for a cancelled chooser.
    void chooseFolder(const std::string&, Chosen chosen) override { chosen(answer); }
    std::optional<fs::path> answer;
};

// SetUp makes the log and the window but not the controller. Each test calls make() itself, after
// setting whatever the controller must find from the start, such as an environment variable, the
// opener's failure or another resources folder.
class ResolvePanelWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        log_ = std::make_unique<LogRotator>("resolve-panel.log");
        window_ = platform::makeGtkPanelWindow(ResolvePanelWindowController::windowStyle());
    }
    void make(const std::optional<fs::path>& resources = kFixtures) {
        // The second member makes the web view on demand: nothing loads until the first show,
        // which is why a test can check loaded() right after make().
        controller_ = std::make_unique<ResolvePanelWindowController>(
            ResolvePanelWindowController::Environment{
                *window_,
                [this] {
                    auto view = platform::makeWebKitWebView();
                    // The widget is taken while `view` still owns the web view; the next line
                    // moves that ownership to the controller.
                    window_->setContent(view->widget());
                    return std::unique_ptr<platform::WebView>(std::move(view));
                },
                defaults_, opener_, revealer_, *log_, resources,
                Json{{"CFBundleShortVersionString", "1.4.0"}},
                [this](const std::string& line) { helperLines_.push_back(line); }, &chooser_});
    }
    std::vector<std::string> lines() { return quillery::helper::testing::logMessages(*log_); }
    // The first line matching `pattern`, waiting for it.
    std::optional<std::smatch> waitForLine(const std::string& pattern) {
        // Each pass reads the log again from its beginning, so a line written before the call
        // matches too. A test that waits for a new event therefore gives it a payload not logged
        // before, such as a higher openSeq. When the wait runs out, the result is empty.
        const std::regex expression(pattern);
        std::optional<std::smatch> found;
        std::vector<std::string> seen;
        runUntil([&] {
            seen = lines();
            for (const auto& line : seen) {
                std::smatch match;
                if (std::regex_search(line, match, expression)) {
                    // A smatch holds iterators into the string it searched, and `seen` is replaced
                    // on the next pass and gone on return. The line is copied into held_ and
                    // matched again there, so the groups stay readable for the rest of the test.
                    held_.push_back(line);
                    std::regex_search(held_.back(), match, expression);
                    found = match;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    // Calls an operation from inside the page, as the page's own script does.
    void callFromPage(const std::string& op, const Json& args) {
        // Hands the operation straight to the controller, with no script involved. Replies are
        // kept in order of arrival as the operation's name and then the value or the error, for
        // example `window {"ok":true}` or `Window error unknown_op`. `op` is captured by copy
        // because a reply, such as reveal's, can come after this call has returned.
        controller_->handle(Json{{"op", op}, {"args", args}}, [this, op](auto value, auto error) {
            replies_.push_back(op + " " + (value ? value->dump() : "error " + *error));
        });
    }

    // Declared first, so it is in place before SetUp creates the log and outlives the other
    // members.
    quillery::helper::testing::TemporaryHome home_;
    std::unique_ptr<LogRotator> log_;
    std::unique_ptr<platform::GtkPanelWindow> window_;
    platform::MemoryUserDefaults defaults_;
    platform::testing::RecordingOpener opener_;
    // Built from opener_, so it must stay declared after it.
    platform::FileManagerRevealer revealer_{opener_};
    AnsweringChooser chooser_;
    // Declared after the window, the log and the chooser, so it is destroyed before them; it is
    // given a pointer to the chooser.
    std::unique_ptr<ResolvePanelWindowController> controller_;
    std::vector<std::string> replies_;
    std::vector<std::string> helperLines_;  // written to the helper's log
    // A list, because adding to it never moves the strings already held. In a vector, growth would
    // move them and break the iterators of earlier matches.
    std::list<std::string> held_;
};

TEST_F(ResolvePanelWindowTest, TheWindowIsBuiltAsTheHelperShowsIt) {
    make();
    EXPECT_EQ(window_->title(), "Quillery \u2014 DaVinci Resolve");
    EXPECT_FALSE(window_->isVisible());
    EXPECT_FALSE(controller_->loaded()) << "the web view waits for the first show";
    controller_->show(std::nullopt);
    // The window system maps and sizes the window in its own time, so the frame is read once it
    // has a width.
    ASSERT_TRUE(runUntil([&] { return window_->isVisible() && window_->frame().width > 0; }));
    const auto frame = window_->frame();
    EXPECT_EQ(frame.width, 460);
    EXPECT_EQ(frame.height, 900);
    GdkRectangle area;
    gdk_monitor_get_workarea(gdk_display_get_primary_monitor(gdk_display_get_default()), &area);
    // The halving is in whole pixels, hence the tolerance of one: a work area 1281 wide leaves
    // 821, and 821 / 2 gives 410 rather than 410.5.
    EXPECT_LE(std::abs(frame.x - (area.x + (area.width - 460) / 2)), 1)
        << "centred with nothing saved";
    gtk_window_resize(GTK_WINDOW(window_->widget()), 100, 100);
    ASSERT_TRUE(runUntil([&] { return window_->frame().width != 460; }, 2));
    EXPECT_EQ(window_->frame().width, 360) << "the minimum size holds";
    EXPECT_EQ(window_->frame().height, 480);
}

TEST_F(ResolvePanelWindowTest, AFirstShowWithABridgeGivesThePageTheBridgeAndTheRegistry) {
    make();
    // The extra key "other" shows that the bridge event carries the whole registry, while
    // env.bridge holds just its "bridge" value.
    const Json registry = Json::parse(
        R"({"bridge": {"pid": 812, "port": 640}, "openSeq": 1, "epoch": "e", "other": [1]})");
    controller_->show(registry);
    auto env = waitForLine(R"(\[info\] page (\w+) env\.bridge=(.*))");
    ASSERT_TRUE(env);
    EXPECT_EQ(Json::parse((*env)[2].str()), registry["bridge"]);
    auto bridge = waitForLine(R"(\[info\] page (\w+) bridge (.*))");
    ASSERT_TRUE(bridge);
    EXPECT_EQ(Json::parse((*bridge)[2].str()), registry);
    const auto all = lines();
    // The version comes from the CFBundleShortVersionString that make() passes in.
    EXPECT_NE(
        std::find(all.begin(), all.end(), "[info] [RESOLVE] window loading panel=1.4.0 bridge=yes"),
        all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), "[info] [RESOLVE] panel page loaded"), all.end());
}

TEST_F(ResolvePanelWindowTest, AClosedWindowComesBackWithTheSamePageAtTheSavedFrame) {
    make();
    controller_->show(Json{{"bridge", nullptr}, {"openSeq", 0}});
    auto first = waitForLine(R"(\[info\] page (\w+) bridge )");
    ASSERT_TRUE(first);
    const std::string page = (*first)[1].str();
    window_->setFrame({40, 30, 520, 700});
    // The move must have taken effect before the close, since the frame at closing is what gets
    // compared with the saved one.
    ASSERT_TRUE(runUntil([&] {
        return window_->frame() == platform::WindowFrame{40, 30, 520, 700};
    }));

    gtk_window_close(GTK_WINDOW(window_->widget()));  // as the title bar's close button does
    ASSERT_TRUE(runUntil([&] { return !window_->isVisible(); }, 2));
    EXPECT_EQ(defaults_.value("QuilleryResolvePanel"),
              (Json{{"x", 40}, {"y", 30}, {"width", 520}, {"height", 700}}));
    controller_->emit("bridge", Json{{"openSeq", 2}});  // a hidden page still gets events
    ASSERT_TRUE(waitForLine(R"(page \w+ bridge \{"openSeq":2\})"));

    callFromPage("window", {{"action", "raise"}});
    ASSERT_TRUE(runUntil([&] { return window_->isVisible(); }, 2));
    ASSERT_TRUE(runUntil([&] {
        return window_->frame() == platform::WindowFrame{40, 30, 520, 700};
    }));
    // A sequence number not used so far: waitForLine searches from the top of the log, so
    // repeating 2 would match the line written while the window was hidden.
    controller_->emit("bridge", Json{{"openSeq", 3}});
    auto again = waitForLine(R"(page (\w+) bridge \{"openSeq":3\})");
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)[1].str(), page) << "the same document, not a reload";
    EXPECT_EQ(replies_, std::vector<std::string>{R"(window {"ok":true})"});
}

TEST_F(ResolvePanelWindowTest, WindowActionsAreExactAndAlwaysAnsweredOk) {
    make();
    controller_->show(std::nullopt);
    ASSERT_TRUE(runUntil([&] { return window_->isVisible(); }, 2));
    // Wrong case, wrong type and no action at all: each is answered ok and leaves the window as it
    // was.
    for (const Json& args : {Json{{"action", "HIDE"}}, Json{{"action", 3}}, Json::object()}) {
        callFromPage("window", args);
    }
    // That nothing happens cannot be waited for, so the loop runs briefly to give a mistaken hide
    // time to show.
    runFor(0.2);
    EXPECT_TRUE(window_->isVisible());
    callFromPage("window", {{"action", "hide"}});
    ASSERT_TRUE(runUntil([&] { return !window_->isVisible(); }, 2));
    // Operation names are case-sensitive too, but an unknown one gets an error instead of ok.
    callFromPage("Window", {{"action", "hide"}});
    EXPECT_EQ(replies_, (std::vector<std::string>{R"(window {"ok":true})", R"(window {"ok":true})",
                                                  R"(window {"ok":true})", R"(window {"ok":true})",
                                                  "Window error unknown_op"}));
}

// The helper's own token (its variable), else the token file's, with the server's port: the page
// reaches the local server with them.
TEST_F(ResolvePanelWindowTest, ThePageGetsTheServerTokenAndPort) {
    ::setenv("QUILLERY_SERVER_TOKEN", "helper-token", 1);
    make();
    controller_->show(std::nullopt);
    auto server = waitForLine(R"(\[info\] page (\w+) env\.server=(.*))");
    ::unsetenv("QUILLERY_SERVER_TOKEN");
    // Checked after the variable is removed: a failed ASSERT returns at once and would leave the
    // token set for later tests.
    ASSERT_TRUE(server);
    EXPECT_EQ(Json::parse((*server)[2].str()), (Json{"helper-token", 9876}));
}

TEST_F(ResolvePanelWindowTest, ExportsAreSavedInTheFolderTheUserChose) {
    make();
    chooser_.answer = home_.path();
    callFromPage("saveToFolder", {{"files", {{{"name", "clip.srt"}, {"contents", "1\n"}}}}});
    // With no answer the chooser reports a cancel, which reaches the page as a normal value and
    // not as an error.
    chooser_.answer.reset();
    callFromPage("saveToFolder", {{"files", {{{"name", "other.srt"}, {"contents", "1\n"}}}}});
    EXPECT_EQ(replies_,
              (std::vector<std::string>{
                  "saveToFolder " + Json{{"folder", home_.path().string()},
                                         {"paths", {(home_.path() / "clip.srt").string()}}}
                                        .dump(),
                  R"(saveToFolder {"cancelled":true})"}));
    EXPECT_TRUE(fs::exists(home_.path() / "clip.srt"));
}

TEST_F(ResolvePanelWindowTest, RevealShowsOnlyWhatExistsInTheFileManager) {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
    }
    platform::testing::StubFileManager fileManager(false);
    make();
    const auto folder = home_.path() / "Media";
    fs::create_directories(folder);
    callFromPage("reveal", {{"path", (home_.path() / "missing.mov").string()}});
    callFromPage("reveal", {{"path", "Media"}});  // relative: not looked up
    callFromPage("reveal", {{"path", 12}});
    callFromPage("reveal", {{"path", folder.string()}});
    // The file manager's answer comes over the bus, so the fourth reply needs the main loop to
    // run.
    ASSERT_TRUE(runUntil([&] { return replies_.size() == 4; }, 5)) << "the file manager answers";
    EXPECT_EQ(replies_,
              (std::vector<std::string>{R"(reveal {"ok":false})", R"(reveal {"ok":false})",
                                        R"(reveal {"ok":false})", R"(reveal {"ok":true})"}));
    // One entry for four calls: the missing, relative and non-string paths never reached the file
    // manager.
    EXPECT_EQ(fileManager.shown, std::vector<std::string>{platform::fileURI(folder)});
    // Leaves time for a late fallback to reach the opener before it is checked to be unused.
    runFor(0.2);
    EXPECT_TRUE(opener_.opened.empty()) << "the file manager answered: no fallback";
}

// No file manager on the bus and nothing to open the folder with: the page hears the failure and
// the log says it, where before it heard success.
TEST_F(ResolvePanelWindowTest, ARevealThatNothingCouldShowAnswersItsError) {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
    }
    // Makes the fallback fail as well; its text is expected at the end of the error the page gets.
    opener_.failure = "no handler for folders";
    make();
    callFromPage("reveal", {{"path", home_.path().string()}});
    ASSERT_TRUE(runUntil([&] { return !replies_.empty(); }, 10));
    ASSERT_EQ(replies_.size(), 1u);
    // Cuts off the operation's name that callFromPage puts in front, leaving the JSON.
    const auto answer = Json::parse(replies_[0].substr(std::string("reveal ").size()));
    EXPECT_EQ(answer["ok"], false);
    EXPECT_TRUE(answer["error"].get<std::string>().ends_with("; no handler for folders"))
        << replies_[0];
    // The fallback opens the folder that contains the path, not the path itself: for /tmp/home it
    // would be /tmp.
    EXPECT_EQ(opener_.opened,
              std::vector<std::string>{platform::fileURI(home_.path().parent_path())});
    ASSERT_EQ(helperLines_.size(), 1u);
    EXPECT_TRUE(helperLines_[0].starts_with("Reveal of " + home_.path().string() +
                                            " failed \u2014 no file manager showed it"))
        << helperLines_[0];
}

TEST_F(ResolvePanelWindowTest, AnEndedWebProcessReloadsThePageWhichGetsTheRegistryAgain) {
    make();
    const Json registry = Json{{"bridge", {{"pid", 7}}}, {"openSeq", 1}};
    controller_->show(registry);
    auto before = waitForLine(R"(page (\w+) bridge )");
    ASSERT_TRUE(before);
    const std::string first = (*before)[1].str();
    // The cast relies on the web view's widget being the window's direct child, as set by the
    // factory in make().
    webkit_web_view_terminate_web_process(
        WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window_->widget()))));
    ASSERT_TRUE(waitForLine(
        "^\\[error\\] \\[RESOLVE\\] web content process ended \u2014 reloading the panel$"));
    // The lookahead refuses the first page's id, so the old bridge line still in the log cannot
    // match. It captures nothing, so the new id is group 1 and the JSON group 2.
    auto after = waitForLine("page (?!" + first + R"()(\w+) bridge (.*))");
    ASSERT_TRUE(after);
    // There was no second show() or emit(): the controller sent the registry again by itself.
    EXPECT_EQ(Json::parse((*after)[2].str()), registry);
}

TEST_F(ResolvePanelWindowTest, AMissingPageShowsTheFallbackAndSaysSo) {
    // The folder exists but holds no panel-resolve/index.html.
    const auto empty = home_.path() / "Resources";
    fs::create_directories(empty);
    make(empty);
    controller_->show(Json{{"bridge", {{"pid", 1}}}});
    // The fallback logs the same loaded line as the real page, so that line marks the end of the
    // load but does not tell the two apart; the checks below do.
    ASSERT_TRUE(waitForLine(R"(^\[info\] \[RESOLVE\] panel page loaded$)"));
    const auto all = lines();
    EXPECT_EQ(all.front(),
              "[error] [RESOLVE] panel-resolve/index.html is missing from the Helper bundle");
    EXPECT_EQ(
        std::count_if(all.begin(), all.end(),
                      [](const auto& l) { return l.find("window loading") != std::string::npos; }),
        0);
}

}  // namespace
