#pragma once

#include <memory>

#include "platform/webview/web_view.h"

typedef struct _GtkWidget GtkWidget;

namespace platform {

// A WebKitGTK 4.1 web view: a GTK widget for a window, with the WebView operations.
class WebKitWebViewWidget : public WebView {
  public:
    // The widget (owned by the view until a container takes a reference).
    virtual GtkWidget* widget() = 0;
};

// Needs GTK initialised on the main thread.
std::unique_ptr<WebKitWebViewWidget> makeWebKitWebView();

}  // namespace platform
