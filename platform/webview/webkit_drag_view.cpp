#include "platform/webview/webkit_drag_view.h"

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "platform/webview/gtk_drag_support.h"

namespace {

using platform::DragDestination;
using platform::DragOperation;

// What the drag under the pointer carries. WebKit fetches every target it understands, among
// them "text/uri-list", when a drag enters; the view reads the file URLs from that answer.
struct DragState {
    GdkDragContext* context = nullptr;  // not owned; compared only
    bool haveFiles = false;
    std::vector<std::string> paths;
    double x = 0;
    double y = 0;
};

struct QuilleryDragView {
    WebKitWebView parent;
    DragDestination* destination;
    DragState* drag;
    platform::DeferredDragExit* exit;
};

struct QuilleryDragViewClass {
    WebKitWebViewClass parent;
};

G_DEFINE_TYPE(QuilleryDragView, quillery_drag_view, WEBKIT_TYPE_WEB_VIEW)

QuilleryDragView* self(GtkWidget* widget) {
    return G_TYPE_CHECK_INSTANCE_CAST(widget, quillery_drag_view_get_type(), QuilleryDragView);
}

class GtkDragInfo final : public platform::DragInfo {
  public:
    GtkDragInfo(GtkWidget* widget, const DragState& state) : widget_(widget), state_(state) {}
    double x() const override { return state_.x; }
    double y() const override { return state_.y; }
    bool flipped() const override { return true; }
    double boundsHeight() const override { return gtk_widget_get_allocated_height(widget_); }
    std::vector<std::string> filePaths() const override { return state_.paths; }
    bool altKey() const override {
        GdkKeymap* keymap = gdk_keymap_get_for_display(gtk_widget_get_display(widget_));
        return (gdk_keymap_get_modifier_state(keymap) & GDK_MOD1_MASK) != 0;
    }

  private:
    GtkWidget* widget_;
    const DragState& state_;
};

// WebKit answers a motion later, once the page has seen it; its latest answer is the context's
// selected action.
DragOperation ownAnswer(GdkDragContext* context) {
    GdkDragAction action = gdk_drag_context_get_selected_action(context);
    if (action == GDK_ACTION_COPY) {
        return DragOperation::copy;
    }
    return action == GdkDragAction(0) ? DragOperation::none : DragOperation::other;
}

void startDrag(QuilleryDragView* view, GdkDragContext* context) {
    if (view->drag->context == context) {
        return;
    }
    view->exit->cancel();
    *view->drag = DragState{};
    view->drag->context = context;
}

void reportMotion(GtkWidget* widget, GdkDragContext* context, guint time) {
    QuilleryDragView* view = self(widget);
    if (view->destination == nullptr || !view->drag->haveFiles) {
        return;
    }
    GtkDragInfo info(widget, *view->drag);
    if (view->destination->draggingUpdated(info, ownAnswer(context)) == DragOperation::copy) {
        gdk_drag_status(context, GDK_ACTION_COPY, time);
    }
}

gboolean dragMotion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                    gpointer) {
    QuilleryDragView* view = self(widget);
    startDrag(view, context);
    view->exit->cancel();
    view->drag->x = x;
    view->drag->y = y;
    reportMotion(widget, context, time);
    return FALSE;  // WebKit's own handler runs next
}

void dragDataReceived(GtkWidget* widget, GdkDragContext* context, gint, gint,
                      GtkSelectionData* data, guint, guint time, gpointer) {
    QuilleryDragView* view = self(widget);
    const bool uriList = platform::atomName(gtk_selection_data_get_target(data)) == "text/uri-list";
    if (!uriList || view->drag->context != context || view->drag->haveFiles) {
        return;
    }
    gchar** uris = gtk_selection_data_get_uris(data);
    for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
        gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
        if (path != nullptr) {
            view->drag->paths.emplace_back(path);
            g_free(path);
        }
    }
    g_strfreev(uris);
    view->drag->haveFiles = true;
    // The content arrives after the first motion: that motion is reported now.
    reportMotion(widget, context, time);
}

void dragLeave(GtkWidget* widget, GdkDragContext*, guint, gpointer) {
    self(widget)->exit->schedule();
}

// WebKit's own drop handler runs next, takes every drop it is offered and finishes it; this one
// only reports.
gboolean dragDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint, gpointer) {
    QuilleryDragView* view = self(widget);
    view->exit->cancel();
    if (view->destination != nullptr && view->drag->context == context) {
        view->drag->x = x;
        view->drag->y = y;
        GtkDragInfo info(widget, *view->drag);
        view->destination->performDragOperation(info, true);
    }
    *view->drag = DragState{};
    return FALSE;
}

// WebKit connects its drag handlers when the view is constructed, and they stop the emission of
// every drag signal they handle; these are connected first so that they run too.
void constructed(GObject* object) {
    g_signal_connect(object, "drag-motion", G_CALLBACK(dragMotion), nullptr);
    g_signal_connect(object, "drag-leave", G_CALLBACK(dragLeave), nullptr);
    g_signal_connect(object, "drag-drop", G_CALLBACK(dragDrop), nullptr);
    g_signal_connect(object, "drag-data-received", G_CALLBACK(dragDataReceived), nullptr);
    G_OBJECT_CLASS(quillery_drag_view_parent_class)->constructed(object);
}

void dispose(GObject* object) {
    QuilleryDragView* view = self(GTK_WIDGET(object));
    view->destination = nullptr;
    view->exit->cancel();
    G_OBJECT_CLASS(quillery_drag_view_parent_class)->dispose(object);
}

void finalize(GObject* object) {
    QuilleryDragView* view = self(GTK_WIDGET(object));
    delete view->exit;
    delete view->drag;
    G_OBJECT_CLASS(quillery_drag_view_parent_class)->finalize(object);
}

void quillery_drag_view_init(QuilleryDragView* view) {
    view->destination = nullptr;
    view->drag = new DragState();
    view->exit = new platform::DeferredDragExit([view] {
        *view->drag = DragState{};
        if (view->destination != nullptr) {
            view->destination->draggingExited();
        }
    });
}

void quillery_drag_view_class_init(QuilleryDragViewClass* klass) {
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    objectClass->constructed = constructed;
    objectClass->dispose = dispose;
    objectClass->finalize = finalize;
}

}  // namespace

GtkWidget* quillery_drag_view_new() {
    return GTK_WIDGET(g_object_new(quillery_drag_view_get_type(), nullptr));
}

void quillery_drag_view_set_destination(GtkWidget* view, DragDestination* destination) {
    self(view)->destination = destination;
}
