/*
 * Builds one WebKit view, attaches the drag source and the drop site to its widget, and returns
 * them together.
 */
#include "platform/webview/gtk_panel_web_view.h"

#include <gtk/gtk.h>

#include "platform/webview/gtk_drag_source_view.h"
#include "platform/webview/gtk_typed_drop_site.h"
#include "platform/webview/webkit_web_view.h"

namespace platform {

PanelWebView makeGtkPanelWebView(TypedDropTarget& dropTarget, double width, double height) {
    auto view = makeWebKitWebView();
    // Fetched before `view` is moved into the panel, after which it is null.
    GtkWidget* widget = view->widget();
    gtk_widget_set_size_request(widget, static_cast<int>(width), static_cast<int>(height));
    PanelWebView panel;
    panel.dragSource = std::make_unique<GtkDragSourceView>(widget);
    panel.dropSite = std::make_shared<GtkTypedDropSite>(widget, dropTarget);
    panel.widget = widget;
    panel.webView = std::move(view);
    return panel;
}

}  // namespace platform
