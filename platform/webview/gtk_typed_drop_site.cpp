/*
 * Follows drags over one widget and passes them to a drop target along with the bytes it wants.
 * Emission hooks feed motion, leave and drop; the first motion of an unknown context starts the
 * fetches, and onDataReceived collects the answers. The target gets its drop once the drop signal
 * has come and no answer is outstanding. The fields describing the current drag are cleared
 * together by reset.
 */
#include "platform/webview/gtk_typed_drop_site.h"

#include <gtk/gtk.h>

namespace platform {
namespace {

constexpr const char* kSignals[] = {"drag-motion", "drag-leave", "drag-drop"};
constexpr guint kTargetInfo = 0x4643;  // marks the entries this site adds to the target list

}  // namespace

GtkTypedDropSite::GtkTypedDropSite(GtkWidget* view, TypedDropTarget& target)
    : view_(GTK_WIDGET(g_object_ref(view))),
      fetcher_(GTK_WIDGET(g_object_ref_sink(gtk_invisible_new()))),
      target_(target) {
    GtkTargetList* list = gtk_drag_dest_get_target_list(view_);
    if (list == nullptr) {
        // With no default behaviours set, GTK neither highlights the widget nor answers motions
        // and drops by itself.
        gtk_drag_dest_set(view_, static_cast<GtkDestDefaults>(0), nullptr, 0, GDK_ACTION_COPY);
        list = gtk_drag_dest_get_target_list(view_);
    }
    for (const auto& type : target_.acceptedTypes()) {
        const GdkAtom atom = gdk_atom_intern(type.c_str(), FALSE);
        // A type already listed keeps its entry and its info number.
        if (list != nullptr && !gtk_target_list_find(list, atom, nullptr)) {
            gtk_target_list_add(list, atom, 0, kTargetInfo);
        }
    }
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        hookSignals_[i] = g_signal_lookup(kSignals[i], GTK_TYPE_WIDGET);
        // The hook sits on GtkWidget's signal and so fires for every widget; onSignal picks out
        // this view.
        hooks_[i] = g_signal_add_emission_hook(
            hookSignals_[i], 0, reinterpret_cast<GSignalEmissionHook>(onSignal), this, nullptr);
    }
    receivedHandler_ =
        g_signal_connect(fetcher_, "drag-data-received", G_CALLBACK(onDataReceived), this);
}

GtkTypedDropSite::~GtkTypedDropSite() {
    // The hooks go first, so no drag signal can reach a half-destroyed site.
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        g_signal_remove_emission_hook(hookSignals_[i], hooks_[i]);
    }
    g_signal_handler_disconnect(fetcher_, receivedHandler_);
    exit_.cancel();
    reset();
    gtk_widget_destroy(fetcher_);
    g_object_unref(fetcher_);
    g_object_unref(view_);
}

// Gives nothing for a type that was not fetched, whose answer is still due or whose fetch failed.
std::optional<std::string> GtkTypedDropSite::data(const std::string& type) const {
    const auto found = received_.find(type);
    return found == received_.end() ? std::nullopt : std::optional(found->second);
}

int GtkTypedDropSite::onSignal(GSignalInvocationHint* hint, unsigned, const GValue* values,
                               void* data) {
    auto& site = *static_cast<GtkTypedDropSite*>(data);
    // The values hold the emitting widget first, then the signal's arguments: the context, and for
    // motion and drop x, y and time. Returning FALSE would remove the hook.
    if (g_value_get_object(&values[0]) != site.view_) {
        return TRUE;  // another widget's drag; the hook stays
    }
    auto* context = GDK_DRAG_CONTEXT(g_value_get_object(&values[1]));
    if (hint->signal_id == site.hookSignals_[0]) {
        site.motion(context, g_value_get_int(&values[2]), g_value_get_int(&values[3]),
                    g_value_get_uint(&values[4]));
    } else if (hint->signal_id == site.hookSignals_[1]) {
        site.leave(context);
    } else {
        site.drop(context, g_value_get_int(&values[2]), g_value_get_int(&values[3]));
    }
    return TRUE;
}

void GtkTypedDropSite::motion(GdkDragContext* context, int x, int y, unsigned time) {
    exit_.cancel();
    // No separate signal marks an entry, so a context not seen before does.
    if (context != context_) {
        begin(context, time);
    }
    if (target_.draggingUpdated(*this, point(x, y))) {
        gdk_drag_status(context, GDK_ACTION_COPY, time);
    }
}

void GtkTypedDropSite::begin(GdkDragContext* context, unsigned time) {
    reset();
    // The reference also keeps the address from being reused, so comparing contexts by pointer
    // stays reliable.
    context_ = GDK_DRAG_CONTEXT(g_object_ref(context));
    for (GList* target = gdk_drag_context_list_targets(context); target != nullptr;
         target = target->next) {
        types_.push_back(atomName(GDK_POINTER_TO_ATOM(target->data)));
    }
    for (const auto& type : types_) {
        if (target_.wantsBytesOf(type)) {
            // Counted before the request, because onDataReceived ignores an answer that arrives
            // while the count is 0.
            ++pending_;
            gtk_drag_get_data(fetcher_, context, gdk_atom_intern(type.c_str(), FALSE), time);
        }
    }
}

void GtkTypedDropSite::onDataReceived(GtkWidget*, GdkDragContext* context, int, int,
                                      GtkSelectionData* data, unsigned, unsigned, void* self) {
    auto& site = *static_cast<GtkTypedDropSite*>(self);
    // Drops late answers that belong to an earlier drag.
    if (context != site.context_ || site.pending_ == 0) {
        return;
    }
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
    if (bytes != nullptr && length >= 0) {
        site.received_[atomName(gtk_selection_data_get_target(data))] =
            std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    }
    // A failed answer counts too, or the drop would wait forever. With two fetches and a drop
    // after the first answer, the count is 1 and the drop waits; the second answer makes it 0 and
    // performs it.
    if (--site.pending_ == 0 && site.dropWaiting_) {
        site.performDrop();
    }
}

void GtkTypedDropSite::leave(GdkDragContext* context) {
    if (context == context_) {
        exit_.schedule();
    }
}

void GtkTypedDropSite::exited() {
    // A leave that follows the drop must not discard bytes still being fetched; the target hears
    // of the exit either way.
    if (!dropWaiting_) {
        reset();
    }
    target_.draggingExited();
}

void GtkTypedDropSite::drop(GdkDragContext* context, int x, int y) {
    exit_.cancel();
    if (context != context_) {
        return;
    }
    dropWaiting_ = true;
    // Position and Alt key are taken now, as the last bytes may arrive after the pointer or key
    // has moved.
    dropPoint_ = point(x, y);
    if (pending_ == 0) {
        performDrop();
    }
}

void GtkTypedDropSite::performDrop() {
    // The web view takes every drop it has followed (it finishes the drag itself).
    target_.performDragOperation(*this, dropPoint_, true);
    // Only after the call, since the target reads types and bytes through this object.
    reset();
}

void GtkTypedDropSite::reset() {
    if (context_ != nullptr) {
        g_object_unref(context_);
        context_ = nullptr;
    }
    types_.clear();
    received_.clear();
    pending_ = 0;
    dropWaiting_ = false;
}

DropPoint GtkTypedDropSite::point(int x, int y) const {
    GdkKeymap* keymap = gdk_keymap_get_for_display(gtk_widget_get_display(view_));
    // The drag signals carry no modifier state, so the keymap is asked for the current one.
    const bool alt = (gdk_keymap_get_modifier_state(keymap) & GDK_MOD1_MASK) != 0;
    return {static_cast<double>(x), static_cast<double>(y), alt};
}

}  // namespace platform
