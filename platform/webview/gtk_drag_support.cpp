/*
 * Turns GDK atoms into strings and puts off a drag's exit with at most one idle source at a time.
 */
#include "platform/webview/gtk_drag_support.h"

#include <gtk/gtk.h>

namespace platform {

std::string atomName(GdkAtom atom) {
    gchar* name = gdk_atom_name(atom);
    std::string text = name != nullptr ? name : "";
    g_free(name);
    return text;
}

void DeferredDragExit::schedule() {
    if (source_ == 0) {
        source_ = g_idle_add(reinterpret_cast<GSourceFunc>(onIdle), this);
    }
}

void DeferredDragExit::cancel() {
    if (source_ != 0) {
        g_source_remove(source_);
        source_ = 0;
    }
}

int DeferredDragExit::onIdle(void* self) {
    auto& exit = *static_cast<DeferredDragExit*>(self);
    // Cleared first, so the callback may schedule again and cancel does not remove a finishing
    // source.
    exit.source_ = 0;
    exit.exit_();
    return G_SOURCE_REMOVE;
}

}  // namespace platform
