#pragma once

#include <memory>

#include "platform/webview/drag_source.h"
#include "platform/webview/web_view.h"

namespace platform {

// A panel's view: a web view that also takes typed drops (reported to a drop target) and starts
// drags out of the page.
struct PanelWebView {
    std::unique_ptr<WebView> webView;
    std::unique_ptr<DragSourceView> dragSource;
    std::shared_ptr<void> dropSite;  // keeps the typed drop handling alive with the view
    void* widget = nullptr;          // the toolkit's widget, for the host to place
};

}  // namespace platform
