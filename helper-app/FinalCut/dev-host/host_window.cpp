/*
 * Plays the editor around one extension panel in a GTK window, with a clip to drag, a timeline to
 * scrub and a zone to drop FCPXML on. The extension builds its view first, because that widget is
 * packed into the window, whose mapping then drives viewWillAppear and viewWillDisappear. Pointer
 * and button input changes the shared SimulatedTimeline, and its change callback posts refresh to
 * the main queue to update the status text and the playhead line. Requests for the clip and
 * received drops are recorded as they happen.
 */
#include "helper-app/FinalCut/dev-host/host_window.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>

#include "helper-app/FinalCut/drag/fcpxml_types.h"
#include "platform/webview/gtk_drag_support.h"

namespace quillery::fcp::devhost {

namespace {

constexpr int kTimelineHeight = 90;
// Space left and right of the sequence bar. secondsAt, xAt and onDraw must all use it, or a click
// would land beside the line it moves.
constexpr double kMargin = 12;

// Keeps the order of `types`, which is the order of preference when a drop is matched. The caller
// owns the returned reference and must release it.
GtkTargetList* targetList(const std::vector<std::string>& types) {
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    for (size_t i = 0; i < types.size(); ++i) {
        gtk_target_list_add(list, gdk_atom_intern(types[i].c_str(), FALSE), 0,
                            static_cast<guint>(i));
    }
    return list;
}

// Hours, minutes, seconds and frames. At 24 fps frame 2290 is 95 whole seconds and 10 frames,
// which gives 00:01:35:10. `rate` must not be 0.
std::string timecode(int64_t frame, int32_t rate) {
    const int64_t seconds = frame / rate;
    // Four 64-bit numbers of up to 20 characters, three colons and the terminator need 84 bytes at
    // most.
    char text[96];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld:%02lld",
                  static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                  static_cast<long long>(seconds % 60), static_cast<long long>(frame % rate));
    return text;
}

GtkWidget* framed(const char* title, GtkWidget* child) {
    GtkWidget* frame = gtk_frame_new(title);
    gtk_container_add(GTK_CONTAINER(frame), child);
    return frame;
}

}  // namespace

// Built on the first call and kept for the life of the program, so callers may hold the reference.
const std::string& HostWindow::clipFCPXML() {
    static const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n"
        "<fcpxml version=\"1.14\">\n  <resources>\n"
        "    <format id=\"r1\" frameDuration=\"1/24s\" width=\"1920\" height=\"1080\"/>\n"
        "    <asset id=\"r2\" name=\"Interview A\" start=\"0s\" duration=\"95s\" hasAudio=\"1\"/>\n"
        "  </resources>\n  <event name=\"Development host\">\n"
        "    <asset-clip ref=\"r2\" name=\"Interview A\" duration=\"95s\" format=\"r1\"/>\n"
        "  </event>\n</fcpxml>\n";
    return xml;
}

HostWindow::HostWindow(std::shared_ptr<SimulatedTimeline> timeline,
                       ProExtensionViewController& extension)
    : timeline_(std::move(timeline)),
      extension_(extension),
      window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
    // Both calls come before view(), as the widget exists only once loadView has made it.
    extension_.loadView();
    extension_.viewDidLoad();
    panel_ = static_cast<GtkWidget*>(extension_.view());
    // The panel is told when it comes into view and goes out of it.
    g_signal_connect_swapped(panel_, "map", G_CALLBACK(onPanelMapped), this);
    g_signal_connect_swapped(panel_, "unmap", G_CALLBACK(onPanelUnmapped), this);

    gtk_window_set_title(GTK_WINDOW(window_), "Final Cut Pro \u2014 Quillery development host");
    gtk_window_set_default_size(GTK_WINDOW(window_), 980, 760);

    GtkWidget* editor = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    gtk_container_set_border_width(GTK_CONTAINER(editor), 10);
    gtk_box_pack_start(GTK_BOX(editor), framed("Browser", makeClip()), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(editor), framed("Timeline", makeTimelineRow()), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(editor), framed("Timeline drop zone", makeDropZone()), TRUE, TRUE,
                       0);

    GtkWidget* columns = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_box_pack_start(GTK_BOX(columns), editor, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(columns), framed("Quillery", panel_), FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window_), columns);
    // Closing the window ends the main loop.
    g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    // The timeline changes on the extension's queue as well as here: redraw on the main thread.
    timeline_->onChange([queue = mainQueue_, refreshing = alive_.guard([this] { refresh(); })] {
        queue->post(refreshing);
    });
    // Nothing has changed yet, so the first status text has to be asked for here.
    refresh();
}

HostWindow::~HostWindow() {
    // Destroying the window unmaps the panel. With the handlers still connected, that would call
    // the extension from within this destructor.
    g_signal_handlers_disconnect_by_data(panel_, this);
    // The timeline is shared and may outlive this window, so it must not keep the callback.
    timeline_->onChange(nullptr);
    // Turns off refreshes that were posted before the callback was removed and are still waiting
    // in the main queue.
    alive_.end();
    if (GTK_IS_WIDGET(window_)) {
        // Disconnected first, so that destroying the window from here does not also quit the main
        // loop.
        g_signal_handlers_disconnect_by_func(window_, reinterpret_cast<gpointer>(gtk_main_quit),
                                             nullptr);
        gtk_widget_destroy(window_);
    }
}

// Connected with g_signal_connect_swapped, which passes the user data first. That is why `self` is
// the leading parameter here, while in the other handlers it comes last.
void HostWindow::onPanelMapped(void* self) {
    static_cast<HostWindow*>(self)->extension_.viewWillAppear();
}

void HostWindow::onPanelUnmapped(void* self) {
    static_cast<HostWindow*>(self)->extension_.viewWillDisappear();
}

GtkWidget* HostWindow::makeClip() {
    // A label has no window of its own to receive button events, so an event box around it serves
    // as the drag source.
    clip_ = gtk_event_box_new();
    GtkWidget* label = gtk_label_new("\u25B6  Interview A \u2014 drag this clip onto the panel");
    gtk_widget_set_size_request(label, -1, 44);
    gtk_container_add(GTK_CONTAINER(clip_), label);
    GtkTargetList* list = targetList(FCPXMLTypes::accepted());
    // Set up without targets, because the list is built from strings and attached next. The widget
    // must already be a drag source when that happens.
    gtk_drag_source_set(clip_, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_source_set_target_list(clip_, list);
    // The widget holds its own reference to the list by now, so the one from targetList is given
    // back.
    gtk_target_list_unref(list);
    g_signal_connect(clip_, "drag-data-get", G_CALLBACK(onClipDataGet), this);
    return clip_;
}

GtkWidget* HostWindow::makeTimelineRow() {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(row), 6);
    timelineArea_ = gtk_drawing_area_new();
    gtk_widget_set_size_request(timelineArea_, 520, kTimelineHeight);
    // A drawing area does not get these events by default. Motion is asked for only while the left
    // button is held, so onPointer can treat each event it gets as a playhead move without
    // checking buttons.
    gtk_widget_add_events(timelineArea_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON1_MOTION_MASK);
    g_signal_connect(timelineArea_, "draw", G_CALLBACK(onDraw), this);
    g_signal_connect(timelineArea_, "button-press-event", G_CALLBACK(onPointer), this);
    g_signal_connect(timelineArea_, "motion-notify-event", G_CALLBACK(onPointer), this);

    GtkWidget* controls = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    status_ = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(status_), 0);
    // Wrapping at about 40 characters keeps a long sequence name from widening the window.
    gtk_label_set_line_wrap(GTK_LABEL(status_), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(status_), 40);
    GtkWidget* switcher = gtk_button_new_with_label("Switch sequence");
    g_signal_connect(switcher, "clicked", G_CALLBACK(onSwitch), this);
    gtk_box_pack_start(GTK_BOX(controls), status_, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(controls), switcher, FALSE, FALSE, 0);

    gtk_box_pack_start(GTK_BOX(row), timelineArea_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), controls, FALSE, FALSE, 0);
    return row;
}

GtkWidget* HostWindow::makeDropZone() {
    dropZone_ = gtk_event_box_new();
    dropLabel_ = gtk_label_new("Drag the panel's FCPXML here.");
    gtk_label_set_line_wrap(GTK_LABEL(dropLabel_), TRUE);
    gtk_label_set_selectable(GTK_LABEL(dropLabel_), FALSE);
    gtk_widget_set_size_request(dropZone_, -1, 140);
    gtk_container_add(GTK_CONTAINER(dropZone_), dropLabel_);
    // Final Cut Pro asks for the newest type it knows first.
    GtkTargetList* list = targetList(FCPXMLTypes::offered());
    // GTK handles motion and highlighting only. GTK_DEST_DEFAULT_DROP is left out, so onZoneDrop
    // must request the data itself and each drop must be ended with gtk_drag_finish.
    gtk_drag_dest_set(
        dropZone_,
        static_cast<GtkDestDefaults>(GTK_DEST_DEFAULT_MOTION | GTK_DEST_DEFAULT_HIGHLIGHT), nullptr,
        0, GDK_ACTION_COPY);
    gtk_drag_dest_set_target_list(dropZone_, list);
    gtk_target_list_unref(list);
    g_signal_connect(dropZone_, "drag-drop", G_CALLBACK(onZoneDrop), this);
    g_signal_connect(dropZone_, "drag-data-received", G_CALLBACK(onZoneData), this);
    return dropZone_;
}

// Maps a pixel to a time in the sequence. In an area 520 wide the bar takes 496, so x = 260 is the
// fraction 248 / 496 = 0.5; with 2280 frames from frame 0 at 24 fps that is frame 1140, or 47.5 s.
// Positions in the margins or beyond are clamped to the nearer end.
double HostWindow::secondsAt(double x) const {
    const auto state = timeline_->state();
    const double width = std::max(1, gtk_widget_get_allocated_width(timelineArea_)) - 2 * kMargin;
    const double fraction = std::clamp((x - kMargin) / width, 0.0, 1.0);
    const auto& sequence = state.sequence;
    return (sequence.startFrame + fraction * sequence.durationFrames) / sequence.frameRate;
}

// The inverse of secondsAt: in the same example 47.5 s is frame 1140 and gives 12 + 496 * 1140 /
// 2280 = 260. There is no clamping, so a time outside the sequence lands outside the bar.
double HostWindow::xAt(double seconds) const {
    const auto state = timeline_->state();
    const double width = std::max(1, gtk_widget_get_allocated_width(timelineArea_)) - 2 * kMargin;
    const auto& sequence = state.sequence;
    const double frames = seconds * sequence.frameRate - sequence.startFrame;
    // The lower bound of 1 avoids a division by zero for a sequence without frames.
    return kMargin + width * frames / std::max<int64_t>(1, sequence.durationFrames);
}

void HostWindow::refresh() {
    // One copy of the state feeds the whole text, so the name, range and playhead belong together
    // even if the timeline changes meanwhile.
    const auto state = timeline_->state();
    const auto& sequence = state.sequence;
    char text[240];
    std::snprintf(
        text, sizeof text, "%s (%s \u2013 %s, %d fps) \u00B7 playhead %s (%.3f s)",
        sequence.name.c_str(), timecode(sequence.startFrame, sequence.frameRate).c_str(),
        timecode(sequence.startFrame + sequence.durationFrames, sequence.frameRate).c_str(),
        sequence.frameRate, timecode(state.playheadFrame, sequence.frameRate).c_str(),
        static_cast<double>(state.playheadFrame) / sequence.frameRate);
    gtk_label_set_text(GTK_LABEL(status_), text);
    // This only marks the area as stale. onDraw runs later from the main loop and reads the state
    // anew.
    gtk_widget_queue_draw(timelineArea_);
}

int HostWindow::onDraw(GtkWidget* widget, void* context, void* self) {
    auto& window = *static_cast<HostWindow*>(self);
    auto* cairo = static_cast<cairo_t*>(context);
    const double width = gtk_widget_get_allocated_width(widget);
    const double height = gtk_widget_get_allocated_height(widget);
    cairo_set_source_rgb(cairo, 0.13, 0.13, 0.15);
    cairo_paint(cairo);
    // The sequence: one clip-coloured bar over its whole range.
    cairo_set_source_rgb(cairo, 0.29, 0.38, 0.66);
    // In an area 90 high the bar starts at 31.5 and is 36 tall, which leaves the playhead line
    // showing above and below it.
    cairo_rectangle(cairo, kMargin, height * 0.35, width - 2 * kMargin, height * 0.4);
    cairo_fill(cairo);
    const auto state = window.timeline_->state();
    // The cast keeps the fraction: frame 36 at 24 fps is 1.5 s, where integer division would give
    // 1.
    const double x =
        window.xAt(static_cast<double>(state.playheadFrame) / state.sequence.frameRate);
    cairo_set_source_rgb(cairo, 0.95, 0.26, 0.21);
    cairo_set_line_width(cairo, 2);
    cairo_move_to(cairo, x, 4);
    cairo_line_to(cairo, x, height - 4);
    cairo_stroke(cairo);
    return FALSE;
}

// Serves both the press and the drag motion, so a click jumps and a held button scrubs. It asks
// for no redraw, as that follows from the timeline's change callback.
int HostWindow::onPointer(GtkWidget*, void* event, void* self) {
    auto& window = *static_cast<HostWindow*>(self);
    double x = 0, y = 0;
    gdk_event_get_coords(static_cast<GdkEvent*>(event), &x, &y);
    window.timeline_->userMovesPlayhead(window.secondsAt(x));
    return TRUE;
}

void HostWindow::onSwitch(GtkWidget*, void* self) {
    auto& window = *static_cast<HostWindow*>(self);
    const auto state = window.timeline_->state();
    // Wraps from the last sequence to the first: with three, index 2 goes to 0. The timeline must
    // have at least one.
    window.timeline_->userActivatesSequence((state.sequenceIndex + 1) %
                                            window.timeline_->sequenceCount());
}

// Runs when a drop target asks for the clip, and records the type it asked for. The same XML bytes
// answer whichever type that is.
void HostWindow::onClipDataGet(GtkWidget*, void*, void* data, unsigned, unsigned, void* self) {
    auto& window = *static_cast<HostWindow*>(self);
    auto* selection = static_cast<GtkSelectionData*>(data);
    window.clipRequests_.push_back(platform::atomName(gtk_selection_data_get_target(selection)));
    const auto& xml = clipFCPXML();
    // The 8 is the number of bits per unit, which marks the data as plain bytes. GTK copies them.
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                           reinterpret_cast<const guchar*>(xml.data()),
                           static_cast<gint>(xml.size()));
}

int HostWindow::onZoneDrop(GtkWidget* widget, void* context, int, int, unsigned time, void*) {
    auto* drag = static_cast<GdkDragContext*>(context);
    const GdkAtom target = gtk_drag_dest_find_target(widget, drag, nullptr);
    // Without a common type no data will arrive, so the drag is finished here as failed. Otherwise
    // onZoneData finishes it.
    if (target == GDK_NONE) {
        gtk_drag_finish(drag, FALSE, FALSE, time);
        return TRUE;
    }
    gtk_drag_get_data(widget, drag, target, time);
    return TRUE;
}

void HostWindow::onZoneData(GtkWidget*, void* context, int, int, void* data, unsigned,
                            unsigned time, void* self) {
    auto& window = *static_cast<HostWindow*>(self);
    auto* selection = static_cast<GtkSelectionData*>(data);
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(selection, &length);
    // GTK reports a failed transfer with a negative length, so that and an empty one both count as
    // nothing received.
    const bool got = bytes != nullptr && length > 0;
    if (got) {
        window.take(
            {platform::atomName(gtk_selection_data_get_target(selection)),
             std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length))});
    }
    // Reached with or without data, so the source learns the outcome either way. The FALSE after
    // `got` tells it not to delete its original, since this is a copy.
    gtk_drag_finish(static_cast<GdkDragContext*>(context), got, FALSE, time);
}

// Keeps the full bytes in received_, while the label shows only the first 160.
void HostWindow::take(const Received& received) {
    received_.push_back(received);
    const std::string preview = received.bytes.substr(0, 160);
    // The escaping form is needed because the preview is XML itself, and its angle brackets would
    // otherwise be read as label markup.
    gchar* text =
        g_markup_printf_escaped("<b>Received %s, %zu bytes</b>\n<tt>%s</tt>", received.type.c_str(),
                                received.bytes.size(), preview.c_str());
    gtk_label_set_markup(GTK_LABEL(dropLabel_), text);
    g_free(text);
}

}  // namespace quillery::fcp::devhost
