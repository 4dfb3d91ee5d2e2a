#pragma once

#include <gtk/gtk.h>

#include "platform/webview/web_view.h"

// A WebKitWebView whose drag destination extends WebKit's own: every drag handler chains up to
// WebKit first, then reports to a DragDestination.
GtkWidget* quillery_drag_view_new();
void quillery_drag_view_set_destination(GtkWidget* view, platform::DragDestination* destination);
