/*
 * Starts drags out of a GTK widget from the last pointer event it saw and supplies the dragged
 * bytes on request. The pointer signals keep a copy of the event; currentEvent places it in the
 * view, and beginDraggingSession hands the same copy to GTK. From then on one Session holds the
 * provider, types and picture until drag-end, and no second drag can start while it exists. The
 * drag handlers compare contexts, so drags that did not start here pass through untouched.
 */
#include "platform/webview/gtk_drag_source_view.h"

#include <cairo.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace platform {

struct GtkDragSourceView::Session {
    GdkDragContext* context = nullptr;
    std::shared_ptr<DraggingSource> provider;
    std::vector<std::string> types;
    cairo_surface_t* icon = nullptr;
    DragPicture image;  // the pixels the icon surface draws from

    // The body runs before the members are destroyed, so this reference to the surface goes while
    // the pixels still exist.
    ~Session() {
        if (icon != nullptr) {
            cairo_surface_destroy(icon);
        }
    }
};

namespace {

// Tests each bit on its own because the two sets are numbered differently: copy and move are 1 |
// 16 = 17 here but 2 | 4 = 6 in GDK. Delete has no counterpart, so a mask of delete alone gives 0.
GdkDragAction gdkActions(int operations) {
    int actions = 0;
    if (operations & kDragOperationCopy)
        actions |= GDK_ACTION_COPY;
    if (operations & kDragOperationLink)
        actions |= GDK_ACTION_LINK;
    if (operations & kDragOperationMove)
        actions |= GDK_ACTION_MOVE;
    if (operations & kDragOperationPrivate)
        actions |= GDK_ACTION_PRIVATE;
    if (operations & kDragOperationGeneric)
        actions |= GDK_ACTION_DEFAULT;
    return static_cast<GdkDragAction>(actions);
}

// Expects the one action that was finally selected; a combination of bits, or no action, falls to
// the default and gives none.
int dragOperation(GdkDragAction action) {
    switch (action) {
        case GDK_ACTION_COPY:
            return kDragOperationCopy;
        case GDK_ACTION_LINK:
            return kDragOperationLink;
        case GDK_ACTION_MOVE:
            return kDragOperationMove;
        case GDK_ACTION_PRIVATE:
            return kDragOperationPrivate;
        case GDK_ACTION_DEFAULT:
            return kDragOperationGeneric;
        default:
            return kDragOperationNone;
    }
}

}  // namespace

GtkDragSourceView::GtkDragSourceView(GtkWidget* widget) : widget_(widget) {
    // Keeps the pointer valid for the destructor even if the widget is destroyed first.
    g_object_ref(widget_);
    // Without these masks GDK need not deliver the events that the pointer handlers wait for.
    gtk_widget_add_events(widget_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                       GDK_POINTER_MOTION_MASK | GDK_BUTTON1_MOTION_MASK);
    const auto pointer = G_CALLBACK(onPointerEvent);
    g_signal_connect(widget_, "button-press-event", pointer, this);
    g_signal_connect(widget_, "button-release-event", pointer, this);
    g_signal_connect(widget_, "motion-notify-event", pointer, this);
    // Both drag signals run the widget class's own handler last, so these handlers come first and
    // can stop the emission.
    g_signal_connect(widget_, "drag-data-get", G_CALLBACK(onDataGet), this);
    g_signal_connect(widget_, "drag-end", G_CALLBACK(onDragEnd), this);
}

GtkDragSourceView::~GtkDragSourceView() {
    // The widget may be destroyed already, its handlers gone with it.
    g_signal_handlers_disconnect_by_data(widget_, this);
    if (lastEvent_ != nullptr) {
        gdk_event_free(lastEvent_);
    }
    g_object_unref(widget_);
}

// The event belongs to GTK and lasts only for the emission, hence the copy. Releases are stored
// too, so that an earlier press no longer counts as current once the button is up.
int GtkDragSourceView::onPointerEvent(GtkWidget*, GdkEvent* event, void* self) {
    auto& view = *static_cast<GtkDragSourceView*>(self);
    if (view.lastEvent_ != nullptr) {
        gdk_event_free(view.lastEvent_);
    }
    view.lastEvent_ = gdk_event_copy(event);
    return FALSE;  // the web view handles the event as ever
}

std::optional<PointerEvent> GtkDragSourceView::currentEvent() {
    // For a widget outside any window, gtk_widget_get_toplevel gives the topmost ancestor, which
    // need not be a window, so the result is tested as well.
    if (lastEvent_ == nullptr || !gtk_widget_is_toplevel(gtk_widget_get_toplevel(widget_))) {
        return std::nullopt;
    }
    PointerEvent event;
    // From the screen, since the event's window need not be the widget's own.
    double rootX = 0, rootY = 0;
    gdk_event_get_root_coords(lastEvent_, &rootX, &rootY);
    GtkWidget* top = gtk_widget_get_toplevel(widget_);
    int inTop[2] = {0, 0}, origin[2] = {0, 0};
    gtk_widget_translate_coordinates(widget_, top, 0, 0, &inTop[0], &inTop[1]);
    gdk_window_get_origin(gtk_widget_get_window(top), &origin[0], &origin[1]);
    // With the pointer at 500 on the screen, the window's origin at 300 and the widget 40 into the
    // window, x is 500 - 300 - 40 = 160.
    event.x = rootX - origin[0] - inTop[0];
    event.y = rootY - origin[1] - inTop[1];
    GdkModifierType state{};
    gdk_event_get_state(lastEvent_, &state);
    guint button = 0;
    gdk_event_get_button(lastEvent_, &button);
    const auto type = gdk_event_get_event_type(lastEvent_);
    // A press names its button, while a motion only shows held buttons in its state, so each needs
    // its own test. The extra double-click event has another type and stays `other`.
    if (type == GDK_BUTTON_PRESS && button == GDK_BUTTON_PRIMARY) {
        event.kind = PointerEvent::Kind::leftMouseDown;
    } else if (type == GDK_MOTION_NOTIFY && (state & GDK_BUTTON1_MASK) != 0) {
        event.kind = PointerEvent::Kind::leftMouseDragged;
    }
    return event;
}

// Needs an item whose setDataProvider succeeded, since the provider is used unchecked. Gives false
// when no pointer event was seen, a session is still running or GTK starts no drag.
bool GtkDragSourceView::beginDraggingSession(DraggingItem dragging, const PointerEvent& event) {
    if (lastEvent_ == nullptr || session_) {
        return false;
    }
    auto session = std::make_unique<Session>();
    session->provider = dragging.item.provider();
    session->types = dragging.item.types();
    session->image = std::move(dragging.image);

    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    // The index travels as the target's `info` and comes back in onDataGet: of two types, the
    // second is registered as 1 and read again as types[1].
    for (size_t i = 0; i < session->types.size(); ++i) {
        gtk_target_list_add(targets, gdk_atom_intern(session->types[i].c_str(), FALSE), 0,
                            static_cast<guint>(i));
    }
    const auto actions = gdkActions(session->provider->sourceOperationMask(true));
    session->context =
        gtk_drag_begin_with_coordinates(widget_, targets, actions, GDK_BUTTON_PRIMARY, lastEvent_,
                                        static_cast<int>(event.x), static_cast<int>(event.y));
    gtk_target_list_unref(targets);
    // The session is still local here, so a failed start leaves session_ empty and a later drag
    // can begin.
    if (session->context == nullptr) {
        return false;
    }
    auto& image = session->image;
    // Cairo uses the pixels in place, so the surface is made only after the picture has moved into
    // the Session, whose heap address stays the same when the pointer to it moves.
    session->icon =
        cairo_image_surface_create_for_data(image.pixels.data(), CAIRO_FORMAT_ARGB32,
                                            image.pixelWidth, image.pixelHeight, image.stride);
    // The hot spot is where the pointer is within the picture's frame.
    cairo_surface_set_device_offset(session->icon, dragging.frameX - event.x,
                                    dragging.frameY - event.y);
    // GTK takes the device offset as the hot spot: a frame starting at 100 with the pointer at 130
    // gives -30, so the pointer sits 30 into the picture.
    gtk_drag_set_icon_surface(session->context, session->icon);
    session_ = std::move(session);
    return true;
}

void GtkDragSourceView::onDataGet(GtkWidget* widget, GdkDragContext* context, void* selection,
                                  unsigned info, unsigned, void* self) {
    auto& view = *static_cast<GtkDragSourceView*>(self);
    if (!view.session_ || view.session_->context != context ||
        info >= view.session_->types.size()) {
        return;  // a drag of the web view's own
    }
    // Keeps the web view's own handler from answering for a drag it did not start.
    g_signal_stop_emission_by_name(widget, "drag-data-get");
    const auto bytes = view.session_->provider->provideData(view.session_->types[info]);
    auto* data = static_cast<GtkSelectionData*>(selection);
    // The 8 is the bits per unit, so the length counts bytes.
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar*>(bytes.data()),
                           static_cast<gint>(bytes.size()));
}

void GtkDragSourceView::onDragEnd(GtkWidget* widget, GdkDragContext* context, void* self) {
    auto& view = *static_cast<GtkDragSourceView*>(self);
    if (!view.session_ || view.session_->context != context) {
        return;
    }
    g_signal_stop_emission_by_name(widget, "drag-end");
    view.finish(context);
}

// A drop that did not succeed is reported as none, whatever action was last selected.
void GtkDragSourceView::finish(GdkDragContext* context) {
    const int operation = gdk_drag_drop_succeeded(context)
                              ? dragOperation(gdk_drag_context_get_selected_action(context))
                              : kDragOperationNone;
    // The session goes before the source hears of the end, which may start the next drag.
    const auto session = std::move(session_);
    // The local session keeps the provider alive during this call and releases the picture on
    // return.
    session->provider->draggingSessionEnded(operation);
}

}  // namespace platform
