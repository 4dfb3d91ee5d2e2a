/*
 * Builds the panel's view from one WebKit web view and hangs both the drag source and the FCPXML
 * drop site on that view's GTK widget.
 */
#include "helper-app/FinalCut/gtk/gtk_panel_web_view.h"

#include <gtk/gtk.h>

#include "helper-app/FinalCut/gtk/gtk_drag_source_view.h"
#include "helper-app/FinalCut/gtk/gtk_fcpxml_drop_site.h"
#include "platform/webview/webkit_web_view.h"

namespace quillery::fcp {

PanelWebView makeGtkPanelWebView(FCPXMLDropTarget& dropTarget, double width, double height) {
    auto view = platform::makeWebKitWebView();
    GtkWidget* widget = view->widget();
    gtk_widget_set_size_request(widget, static_cast<int>(width), static_cast<int>(height));
    PanelWebView panel;
    panel.dragSource = std::make_unique<GtkDragSourceView>(widget);
    panel.dropSite = std::make_shared<GtkFCPXMLDropSite>(widget, dropTarget);
    panel.widget = widget;
    // `view` cannot be used after this move, so the widget was read from it first.
    panel.webView = std::move(view);
    return panel;
}

}  // namespace quillery::fcp
