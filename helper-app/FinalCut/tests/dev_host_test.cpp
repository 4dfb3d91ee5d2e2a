// The extension in the development host on a virtual X display, driven by real pointer events
// (xdotool, through the X test extension): the playhead both ways, FCPXML dropped onto the panel,
// the panel's FCPXML dragged onto the timeline, and a drag asked for too late.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "foundation/json.h"
#include "foundation/uuid.h"
#include "helper-app/FinalCut/dev-host/extension_loader.h"
#include "helper-app/FinalCut/dev-host/host_window.h"
#include "helper-app/FinalCut/drag/fcpxml_types.h"
#include "panel-host/tests/web_view_harness.h"
#include "platform/files/atomic_file.h"

// Work that another thread posts to the main loop is handed over under GLib's own lock, which
// ThreadSanitizer does not see; what the posted work then reads is no race.
extern "C" const char* __tsan_default_suppressions() {  // NOLINT(bugprone-reserved-identifier)
    // The path is matched against the frames of a reported race, so the suppression covers that
    // source file and no other.
    return "race:platform/mainqueue/glib_main_queue.cpp\n";
}

namespace {

namespace fs = std::filesystem;
using foundation::Json;
using namespace quillery::fcp;
using quillery::panel::testing::runUntil;

// One home and one extension bundle for the whole binary: the module, once loaded, keeps its
// panel log in the home it first saw. The bundle links to the built module and holds the
// test panel page.
struct Setting {
    // Declaration order matters: home and bundle are built from root, so root has to come first.
    // The fresh UUID gives each run a directory of its own.
    fs::path root = fs::temp_directory_path() / ("fcp-host-" + foundation::makeUUID());
    fs::path home = root / "home";
    fs::path bundle = root / "QuilleryFCP.appex";

    Setting() {
        fs::create_directories(home);
        // copy_file creates no directories, so the panel directory has to exist before the page is
        // copied into it.
        fs::create_directories(bundle / "Resources/panel");
        fs::create_symlink(QUILLERY_FCP_MODULE, bundle / "QuilleryFCP.so");
        fs::copy_file(QUILLERY_FCP_INFO, bundle / "Info.json");
        fs::copy_file(QUILLERY_FCP_TEST_PAGE, bundle / "Resources/panel/index.html");
        // The final 1 replaces a HOME that is already set; with 0 the caller's own home would stay
        // in use.
        setenv("HOME", home.c_str(), 1);
    }
    ~Setting() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        // remove_all deletes the symlink itself and not its target, so the built module survives.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path log() const { return home / ".local/state/Quillery/fcp-panel.log"; }
};

Setting& setting() {
    static Setting instance;
    return instance;
}

// Runs xdotool with `arguments` while the main loop keeps running; true when it exited with 0.
bool xdotool(const std::vector<std::string>& arguments) {
    // argv only borrows the strings in `arguments`, and the const_casts are there because GLib
    // takes char*. The list has to end with a null pointer.
    std::vector<char*> argv{const_cast<char*>("xdotool")};
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    GPid pid = 0;
    // Without DO_NOT_REAP_CHILD, GLib would reap the child itself and the watch below could not
    // deliver its exit status.
    if (!g_spawn_async(nullptr, argv.data(), nullptr,
                       static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                       nullptr, nullptr, &pid, nullptr)) {
        return false;
    }
    // -1 stands for still running. The watch replaces it with the wait status, which is 0 only
    // after a normal exit with code 0.
    int status = -1;
    g_child_watch_add(
        pid, [](GPid, gint code, gpointer data) { *static_cast<int*>(data) = code; }, &status);
    // The window under test handles its pointer events on this same main loop, so a blocking wait
    // for xdotool would stall the very gesture being made.
    runUntil([&status] { return status != -1; }, 30);
    return status == 0;
}

std::string number(int value) {
    return std::to_string(value);
}

// Gives each test a new timeline, host, extension and window, while the home directory and the
// panel log are shared by the whole binary. Tests act through the pointer or the timeline and then
// poll the log, which is where the page's events and replies show up.
class DevHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto& where = setting();
        // Earlier tests have written to the same log, so its present size marks where this test's
        // part begins; before the first write there is no file and the mark is 0.
        logStart_ = fs::exists(where.log()) ? fs::file_size(where.log()) : 0;
        extension_ = std::make_unique<devhost::LoadedExtension>(where.bundle, host_);
        // The extension comes first because the window is built around its controller.
        window_ = std::make_unique<devhost::HostWindow>(timeline_, extension_->controller());
        gtk_window_move(GTK_WINDOW(window_->window()), 0, 0);
        gtk_widget_show_all(window_->window());
        // No test sends a pointer event before this line appears. The search starts at logStart_,
        // so the line of an earlier test cannot satisfy it.
        ASSERT_TRUE(waitForLog("ready env "));
    }
    void TearDown() override {
        // Reverse order of SetUp: the window was given the extension's controller, so it goes
        // first.
        window_.reset();
        extension_.reset();
    }

    // The panel log's lines written since the test began.
    std::string log() const {
        const auto file = setting().log();
        if (!fs::exists(file)) {
            return "";
        }
        const auto text = foundation::readFile(file);
        return text.size() > logStart_ ? text.substr(logStart_) : "";
    }
    bool waitForLog(const std::string& text, double seconds = 10) {
        // Each poll reads the log anew; the result is false if the text has not appeared within
        // `seconds`.
        return runUntil([&] { return log().find(text) != std::string::npos; }, seconds);
    }
    // The payload of the page's report "event <name> {...}" or "reply <name> {...}".
    Json reported(const std::string& what) const {
        const auto text = log();
        // The bracket before and the space after pin the whole name, so "event drop" does not
        // match a longer name that starts the same way. The first match wins: a later report of
        // the same name is not seen here.
        const auto at = text.find("] " + what + " ");
        if (at == std::string::npos) {
            return nullptr;
        }
        // 3 covers the "] " before the name and the space after it: "event drop" has 10
        // characters, so its JSON begins 13 past the match.
        const auto start = at + what.size() + 3;
        // With exceptions off, a half-written line parses to a discarded value, whose is_object()
        // is false, so callers that poll simply try again. Without a newline yet, the rest of the
        // text is taken.
        return Json::parse(text.substr(start, text.find('\n', start) - start), nullptr, false);
    }

    // A point of a widget on the screen.
    static std::pair<int, int> onScreen(GtkWidget* widget, double x, double y) {
        // Two steps: the point is translated into the toplevel's coordinates, then the screen
        // position of that window is added. The toplevel must be realized, which SetUp's show_all
        // sees to.
        GtkWidget* top = gtk_widget_get_toplevel(widget);
        int inTop[2] = {0, 0}, origin[2] = {0, 0};
        gtk_widget_translate_coordinates(widget, top, static_cast<int>(x), static_cast<int>(y),
                                         &inTop[0], &inTop[1]);
        gdk_window_get_origin(gtk_widget_get_window(top), &origin[0], &origin[1]);
        return {origin[0] + inTop[0], origin[1] + inTop[1]};
    }
    static std::pair<int, int> centreOf(GtkWidget* widget) {
        return onScreen(widget, gtk_widget_get_allocated_width(widget) / 2.0,
                        gtk_widget_get_allocated_height(widget) / 2.0);
    }
    // Presses at `from`, moves there in steps with pauses, releases at `to`.
    static bool drag(std::pair<int, int> from, std::pair<int, int> to) {
        // The whole gesture is one xdotool run, pauses included, about 1.6 s and so well within
        // the 30 s limit of xdotool().
        std::vector<std::string> steps{
            "mousemove", number(from.first), number(from.second), "mousedown", "1", "sleep", "0.3"};
        for (int step = 1; step <= 10; ++step) {
            // Multiplying before the integer division matters, as step / 10 alone would be 0 until
            // the last step. From 100 to 205, step 1 gives 110 (10.5 cut to 10) and step 10 gives
            // exactly 205.
            const int x = from.first + (to.first - from.first) * step / 10;
            const int y = from.second + (to.second - from.second) * step / 10;
            steps.insert(steps.end(), {"mousemove", number(x), number(y), "sleep", "0.1"});
        }
        // One more small motion over the target and a pause come before the release, which
        // therefore happens 2 px right of and 1 px below `to`.
        steps.insert(steps.end(), {"mousemove", number(to.first + 2), number(to.second + 1),
                                   "sleep", "0.3", "mouseup", "1"});
        return xdotool(steps);
    }
    static bool click(std::pair<int, int> at) {
        return xdotool(
            {"mousemove", number(at.first), number(at.second), "sleep", "0.2", "click", "1"});
    }

    // Declared before host_, whose initializer uses it.
    std::shared_ptr<devhost::SimulatedTimeline> timeline_ =
        devhost::SimulatedTimeline::forDevelopment();
    std::shared_ptr<devhost::SimulatedHost> host_ =
        std::make_shared<devhost::SimulatedHost>(timeline_);
    std::unique_ptr<devhost::LoadedExtension> extension_;
    std::unique_ptr<devhost::HostWindow> window_;
    size_t logStart_ = 0;
};

// Fixed places of the test panel page, in its own coordinates.
constexpr std::pair<double, double> kDragBox{180, 50}, kMoveButton{180, 120}, kLateButton{180, 170};

TEST_F(DevHostTest, ThePlayheadFollowsTheHostAndThePageMovesIt) {
    // xAt turns 30 seconds into a horizontal position on the timeline area.
    ASSERT_TRUE(click(onScreen(window_->timelineArea(), window_->xAt(30), 45)));
    ASSERT_TRUE(runUntil([&] { return reported("event playheadTimeChanged").is_object(); }));
    const auto state = timeline_->state();
    // A click lands on a whole pixel, so the frame only has to be within a second of 30. The
    // page's value is then compared exactly, with the seconds worked out from the frame really
    // reached.
    EXPECT_NEAR(state.playheadFrame / 24.0, 30, 1);
    EXPECT_EQ(reported("event playheadTimeChanged"),
              (Json{{"seconds", pageSeconds(MediaTime::make(state.playheadFrame, 24))}}));

    ASSERT_TRUE(click(onScreen(window_->panel(), kMoveButton.first, kMoveButton.second)));
    ASSERT_TRUE(runUntil([&] { return reported("reply movePlayhead").is_object(); }));
    EXPECT_EQ(reported("reply movePlayhead")["seconds"], 12.5);
    // 12.5 s at 24 frames a second is frame 300.
    EXPECT_EQ(timeline_->state().playheadFrame, 300);
    // The full text is searched for because reported() would return the earlier event caused by
    // the click.
    EXPECT_TRUE(waitForLog("event playheadTimeChanged {\"seconds\":12.5}"));

    timeline_->userActivatesSequence(1);  // the host tells the extension on a thread of its own
    ASSERT_TRUE(runUntil([&] { return reported("event activeSequenceChanged").is_object(); }));
    EXPECT_EQ(reported("event activeSequenceChanged"),
              (Json{{"start", 3600.0}, {"duration", 30.0}}));
}

TEST_F(DevHostTest, FCPXMLDraggedFromTheHostIsDroppedOnThePage) {
    ASSERT_TRUE(drag(centreOf(window_->clip()), centreOf(window_->panel())));
    // The closing newline keeps a byte count from matching as the beginning of a longer number.
    const auto expected = "[FCP] drop type=com.apple.finalcutpro.xml.v1-14 bytes=" +
                          std::to_string(devhost::HostWindow::clipFCPXML().size()) + "\n";
    ASSERT_TRUE(waitForLog(expected)) << log();
    // The drop line and the page's own event are separate log entries, so each is waited for.
    ASSERT_TRUE(runUntil([&] { return reported("event drop").is_object(); }));
    const auto drop = reported("event drop");
    EXPECT_EQ(drop["xml"], devhost::HostWindow::clipFCPXML());
    EXPECT_EQ(drop["type"], FCPXMLTypes::v114);
    EXPECT_EQ(drop["altKey"], false);
    EXPECT_TRUE(drop["x"].is_number() && drop["y"].is_number());
    EXPECT_NE(log().find("event dragover "), std::string::npos);
}

TEST_F(DevHostTest, ThePagesFCPXMLLandsInTheTimelineDropZone) {
    const auto from = onScreen(window_->panel(), kDragBox.first, kDragBox.second);
    ASSERT_TRUE(drag(from, centreOf(window_->dropZone())));
    // The checks below read the log without waiting, so they rely on this report coming after the
    // others.
    ASSERT_TRUE(runUntil([&] { return reported("event dragEnded").is_object(); })) << log();
    EXPECT_EQ(reported("event dragEnded"), (Json{{"operation", 1}, {"accepted", true}}));
    EXPECT_EQ(reported("reply dragStart"), (Json{{"started", true}}));
    // Fatal on a mismatch, because the next lines index the first element.
    ASSERT_EQ(window_->received().size(), 1u);
    // Has to equal what the test page offers byte for byte; its size is also expected in the log.
    const std::string xml = "<fcpxml version=\"1.14\"><event name=\"From the panel\"/></fcpxml>";
    EXPECT_EQ(window_->received()[0].type, FCPXMLTypes::v114);
    EXPECT_EQ(window_->received()[0].bytes, xml);
    const auto text = log();
    EXPECT_NE(text.find("[info] [FCP-DRAG] started bytes=" + std::to_string(xml.size()) + "\n"),
              std::string::npos);
    EXPECT_NE(text.find("[info] [FCP-DRAG] provided type=com.apple.finalcutpro.xml.v1-14\n"),
              std::string::npos);
    EXPECT_EQ(text.find("refused"), std::string::npos);
}

// click() presses and releases at once, and the page asks for its drag only afterwards. The
// refusal must show in three places: the reply, the log and a drop zone that received nothing.
TEST_F(DevHostTest, ADragAskedForAfterTheReleaseIsRefused) {
    ASSERT_TRUE(click(onScreen(window_->panel(), kLateButton.first, kLateButton.second)));
    ASSERT_TRUE(runUntil([&] { return reported("reply lateDragStart").is_object(); })) << log();
    EXPECT_EQ(reported("reply lateDragStart"), (Json{{"started", false}}));
    EXPECT_NE(log().find("[warn] [FCP-DRAG] refused: the mouse button is no longer down\n"),
              std::string::npos);
    EXPECT_TRUE(window_->received().empty());
}

TEST(ExtensionLoaderTest, BundlesThatCannotBeLoadedSayWhy) {
    struct Case {
        const char* name;
        std::string info;
        std::string error;
    };
    // `error` is a fragment of the expected message, not the whole of it.
    const Case cases[] = {
        {"no object", "[]", "is not a JSON object"},
        {"no executable", R"({"NSExtension":{"NSExtensionPrincipalClass":"X"}})", "no executable"},
        {"no principal class", R"({"CFBundleExecutable":"QuilleryFCP.so"})", "no principal class"},
        {"a path out of the bundle",
         R"({"CFBundleExecutable":"../../QuilleryFCP.so","NSExtension":{"NSExtensionPrincipalClass":"QuilleryFCPViewController"}})",
         "outside the bundle"},
        {"another class",
         R"({"CFBundleExecutable":"QuilleryFCP.so","NSExtension":{"NSExtensionPrincipalClass":"Other"}})",
         "no view controller Other"},
    };
    const auto bundle = setting().root / "Broken.appex";
    fs::create_directories(bundle);
    // The module link is in place for every case, so what varies between them is Info.json alone.
    fs::create_symlink(QUILLERY_FCP_MODULE, bundle / "QuilleryFCP.so");
    for (const auto& c : cases) {
        ASSERT_TRUE(platform::writeFileAtomically(bundle / "Info.json", c.info));
        try {
            // A null host will do, since each case is expected to throw while loading.
            devhost::LoadedExtension extension(bundle, nullptr);
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const std::runtime_error& error) {
            // Only runtime_error is caught; an exception of another type fails the test through
            // GoogleTest.
            EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos)
                << c.name << ": " << error.what();
        }
    }
}

}  // namespace

// GoogleTest takes its own flags out of argv first, so GTK sees only the rest. gtk_init ends the
// process when no display can be opened, so even the loader test needs one.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setting();  // HOME before GTK and the module read it
    gtk_init(&argc, &argv);
    return RUN_ALL_TESTS();
}
