/*
 * Feeds made-up drags to a MediaDropTarget and checks its answers, the events it sends through
 * onDrag and the lines it logs. The target sits between the platform's drag calls and the web
 * view: with media files in the drag it answers itself, otherwise it returns the web view's own
 * answer, passed in as the last argument. The fixture records events and log lines in order, so
 * whole sequences can be compared.
 */
#include "panel-host/webview/media_drop.h"

#include <gtest/gtest.h>

namespace quillery::panel {
namespace {

using platform::DragOperation;

// A drag over a view 900 high with y counted from the top; a case changes just the fields it is
// about.
struct FakeDrag final : platform::DragInfo {
    double x() const override { return px; }
    double y() const override { return py; }
    bool flipped() const override { return isFlipped; }
    double boundsHeight() const override { return height; }
    std::vector<std::string> filePaths() const override { return paths; }
    bool altKey() const override { return alt; }

    std::vector<std::string> paths;
    double px = 12.5;
    double py = 40;
    bool isFlipped = true;
    double height = 900;
    bool alt = false;
};

class MediaDrop : public ::testing::Test {
  protected:
    MediaDrop() {
        // Set in the constructor's body, when events_ already exists although it is declared after
        // target_.
        target_.onDrag = [this](const std::string& event, const Json& payload) {
            events_.push_back({{"event", event}, {"payload", payload}});
        };
    }
    Json event(const std::string& name, Json payload) {
        return Json{{"event", name}, {"payload", std::move(payload)}};
    }

    std::vector<std::string> log_;
    MediaDropTarget target_{[this](const std::string& line) { log_.push_back(line); }};
    std::vector<Json> events_;
};

TEST_F(MediaDrop, DropsOnlyTheMediaFilesInOrderAndLogsTheirNumber) {
    FakeDrag drag;
    // The upper-case ending still counts as media. The text file is left out of both the payload
    // and the logged number, so two paths give files=1.
    drag.paths = {"/media/Clip.MOV", "/media/notes.txt"};
    EXPECT_TRUE(target_.performDragOperation(drag, false));
    EXPECT_EQ(events_,
              (std::vector<Json>{event(
                  "drop",
                  {{"x", 12.5}, {"y", 40.0}, {"files", {"/media/Clip.MOV"}}, {"altKey", false}})}));
    EXPECT_EQ(log_, (std::vector<std::string>{"[info] [RESOLVE] drop files=1"}));
}

TEST_F(MediaDrop, OnlyOtherFilesLeaveTheDragToTheWebViewAndStillExit) {
    FakeDrag drag;
    drag.paths = {"/media/notes.txt"};
    // Without media the second argument comes back unchanged, none as none and other as other; the
    // drop below does the same with false and true. The exit is still sent to the page, though no
    // dragover came before it.
    EXPECT_EQ(target_.draggingUpdated(drag, DragOperation::none), DragOperation::none);
    EXPECT_EQ(target_.draggingUpdated(drag, DragOperation::other), DragOperation::other);
    EXPECT_FALSE(target_.performDragOperation(drag, false));
    EXPECT_TRUE(target_.performDragOperation(drag, true));
    target_.draggingExited();
    EXPECT_EQ(events_, (std::vector<Json>{event("dragexit", Json::object())}));
    EXPECT_TRUE(log_.empty());
}

TEST_F(MediaDrop, NamesDecideWhatIsMedia) {
    struct Case {
        std::string path;
        bool media;
    };
    // The last ending decides, so "x.mov.txt" is no media. A name needs something before the dot:
    // "mov" and ".mov" both fail. Nothing has to exist on disk, since just the text of the path is
    // looked at.
    const Case cases[] = {
        {"/m/x.mov/", true},  // a folder named x.mov
        {"/m/x.mov", true},      {"/m/a.M2TS", true},   {"/m/b.braw", true},  {"/m/c.aiff", true},
        {"/m/c.aif", true},      {"/m/clip", false},    {"/m/mov", false},    {"/m/.mov", false},
        {"/m/x.mov.txt", false}, {"/m/folder/", false}, {"/m/x.webm", false},
    };
    for (const Case& c : cases) {
        FakeDrag drag;
        drag.paths = {c.path};
        EXPECT_EQ(MediaDropTarget::mediaFiles(drag).size(), c.media ? 1u : 0u) << c.path;
    }
    EXPECT_EQ(MediaDropTarget::mediaTypes().size(), 16u);
    FakeDrag folder;
    folder.paths = {"/m/x.mov/"};
    // The trailing slash of a folder is removed from the path that is handed on.
    EXPECT_EQ(MediaDropTarget::mediaFiles(folder), (std::vector<std::string>{"/m/x.mov"}));
}

TEST_F(MediaDrop, EveryMotionOfAnAcceptedDragIsReportedAndAnswersCopy) {
    FakeDrag drag;
    drag.paths = {"/m/a.wav", "/m/b.mp3"};
    // The web view's "none" is overridden by copy, and three moves give three dragover events,
    // with none merged or skipped.
    for (double y : {10.0, 11.0, 12.0}) {
        drag.py = y;
        EXPECT_EQ(target_.draggingUpdated(drag, DragOperation::none), DragOperation::copy);
    }
    target_.draggingExited();
    EXPECT_EQ(events_, (std::vector<Json>{event("dragover", {{"x", 12.5}, {"y", 10.0}}),
                                          event("dragover", {{"x", 12.5}, {"y", 11.0}}),
                                          event("dragover", {{"x", 12.5}, {"y", 12.0}}),
                                          event("dragexit", Json::object())}));
}

TEST_F(MediaDrop, AltKeyAtTheDropAndPointsFromTheTopLeft) {
    FakeDrag drag;
    drag.paths = {"/m/a.wav", "/m/b.mp3"};
    drag.alt = true;
    drag.isFlipped = false;  // y grows upwards from the bottom edge
    // The expected y is the height less the given y: 900 - 890 = 10.
    drag.py = 890;           // 10 points below the top edge
    EXPECT_TRUE(target_.performDragOperation(drag, true));
    // Stops here on a wrong count, because the lines below index the first event.
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0]["payload"]["y"], 10.0);
    EXPECT_EQ(events_[0]["payload"]["altKey"], true);
    EXPECT_EQ(events_[0]["payload"]["files"], (Json{"/m/a.wav", "/m/b.mp3"}));
    EXPECT_EQ(log_, (std::vector<std::string>{"[info] [RESOLVE] drop files=2"}));
}

TEST_F(MediaDrop, WithoutACallbackDragsAreStillAccepted) {
    // onDrag stays unset: whether a drag is accepted depends on its files, not on somebody
    // listening.
    MediaDropTarget quiet{[](const std::string&) {}};
    FakeDrag drag;
    drag.paths = {"/m/a.mxf"};
    EXPECT_EQ(quiet.draggingUpdated(drag, DragOperation::none), DragOperation::copy);
    EXPECT_TRUE(quiet.performDragOperation(drag, false));
    quiet.draggingExited();
}

}  // namespace
}  // namespace quillery::panel
