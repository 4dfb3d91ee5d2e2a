// Real drags onto the web view: a drag source in another window, the pointer and the Alt key
// driven through the X test extension on the virtual display.
#include <gtest/gtest.h>

#include <filesystem>

#include "panel-host/tests/virtual_pointer.h"
#include "panel-host/tests/web_view_harness.h"
#include "panel-host/webview/media_drop.h"
#include "panel-host/webview/panel_page.h"

namespace quillery::panel {
namespace {

using namespace testing;

const std::filesystem::path kFixtures = QUILLERY_PANEL_FIXTURES;

// A window at the right of the screen whose only content can be dragged, carrying `uris`.
class DragSource {
  public:
    // The strings are kept in the object because the toolkit asks for them only later, during a
    // drag, through the signal handler that gets `this`.
    explicit DragSource(std::vector<std::string> uris) : uris_(std::move(uris)) {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_move(GTK_WINDOW(window_), 600, 100);
        gtk_window_set_default_size(GTK_WINDOW(window_), 200, 200);
        GtkWidget* box = gtk_event_box_new();
        GtkTargetEntry target = {const_cast<gchar*>("text/uri-list"), 0, 0};
        gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
        g_signal_connect(box, "drag-data-get", G_CALLBACK(giveUris), this);
        gtk_container_add(GTK_CONTAINER(window_), box);
        gtk_widget_show_all(window_);
    }
    ~DragSource() { gtk_widget_destroy(window_); }

  private:
    // Runs when the drop side asks for the data. The list borrows the characters of uris_ and has
    // to end in a null pointer, which is how GTK finds its end.
    static void giveUris(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint,
                         gpointer self) {
        std::vector<gchar*> list;
        for (auto& uri : static_cast<DragSource*>(self)->uris_) {
            list.push_back(uri.data());
        }
        list.push_back(nullptr);
        gtk_selection_data_set_uris(data, list.data());
    }

    std::vector<std::string> uris_;
    GtkWidget* window_;
};

// Members are destroyed in reverse order, so page_ goes first, while the window, the drop target,
// the log and the opener that its callbacks use still exist. widget_ is only a borrowed pointer to
// the view that was moved into page_.
class DropOnWebView : public ::testing::Test {
  protected:
    void SetUp() override {
        auto view = platform::makeWebKitWebView();
        widget_ = view.get();
        // The probe channel has to be there before the page loads, since the page posts "ready" to
        // it.
        widget_->addScriptMessageHandler("probe", probe_);
        PanelPageHost host;
        host.log = [this](const std::string& line) { log_.push_back(line); };
        host.opener = &opener_;
        page_ = std::make_unique<PanelPage>(std::move(view), Json{{"ok", true}}, std::move(host));
        // The drop target knows nothing of the page: each drag event goes through this callback,
        // is emitted into the page, and is read back from what the page posts to the probe.
        drop_.onDrag = [this](const std::string& event, const Json& payload) {
            page_->emit(event, payload);
        };
        widget_->setDragDestination(&drop_);
        window_.show(*widget_);
        page_->loadPage(kFixtures / "drop.html");
        ASSERT_TRUE(runUntil([&] { return probe_->has("ready"); }));
        runFor(0.3);
    }
    // Detaches the target while both it and the view still exist, before the fixture's members are
    // destroyed.
    void TearDown() override { widget_->setDragDestination(nullptr); }

    // Returns the payloads in the order they were posted; a post without an "event" key counts as
    // the empty name and is passed over.
    std::vector<Json> events(const std::string& name) const {
        std::vector<Json> found;
        for (const Json& post : probe_->posts) {
            if (post.value("event", "") == name) {
                found.push_back(post["payload"]);
            }
        }
        return found;
    }
    static std::string uri(const std::filesystem::path& path) { return "file://" + path.string(); }

    std::shared_ptr<Probe> probe_ = std::make_shared<Probe>();
    RecordingOpener opener_;
    std::vector<std::string> log_;
    TestWindow window_;
    MediaDropTarget drop_{[this](const std::string& line) { log_.push_back(line); }};
    platform::WebKitWebViewWidget* widget_ = nullptr;
    std::unique_ptr<PanelPage> page_;
};

TEST_F(DropOnWebView, MediaFilesAreReportedWhileMovingAndOnTheDrop) {
    DragSource source({uri("/media/Clip.MOV"), uri("/media/notes.txt")});
    runFor(0.3);
    // (700, 200) is the middle of the source window, which starts at (600, 100) and is 200 wide
    // and high. The three extra motions end at x = 200 + 3 = 203, which is the x expected below,
    // give or take 4.
    VirtualPointer::drag(700, 200, 200, 300, true, true);
    ASSERT_TRUE(runUntil([&] { return !events("drop").empty(); }, 5));
    std::vector<Json> overs = events("dragover");
    EXPECT_GT(overs.size(), 3u);  // every motion, not only the entry
    Json dropped = events("drop").front();
    // The text file is left out of the list, and the upper-case extension still counts as media.
    EXPECT_EQ(dropped["files"], (Json{"/media/Clip.MOV"}));
    EXPECT_EQ(dropped["altKey"], true);
    EXPECT_NEAR(dropped["x"].get<double>(), 203, 4);
    EXPECT_NEAR(dropped["y"].get<double>(), 300, 4);
    // The log must hold this one line and no other: motions are not logged, and the count covers
    // the media file only.
    EXPECT_EQ(log_, (std::vector<std::string>{"[info] [RESOLVE] drop files=1"}));
    EXPECT_TRUE(events("dragexit").empty());                            // a drop is no exit
    EXPECT_TRUE(runUntil([&] { return probe_->has("pageDrop"); }, 2));  // the page's own ran
}

TEST_F(DropOnWebView, OtherFilesAreLeftToThePageAndStillExit) {
    DragSource source({uri("/media/notes.txt")});
    runFor(0.3);
    // Without a drop the pointer goes back to the start before the release, so it leaves the web
    // view and an exit must follow.
    VirtualPointer::drag(700, 200, 200, 300, false, false);
    // The exit comes after the motions over the view, so once it is here the empty lists below
    // mean that nothing was reported, not that it is still on its way.
    ASSERT_TRUE(runUntil([&] { return !events("dragexit").empty(); }, 5));
    EXPECT_TRUE(events("dragover").empty());
    EXPECT_TRUE(events("drop").empty());
    EXPECT_TRUE(log_.empty());
}

}  // namespace
}  // namespace quillery::panel
