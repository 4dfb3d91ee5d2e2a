#pragma once

#include <functional>
#include <memory>

#include "helper-app/FinalCut/drag/drag_session.h"
#include "helper-app/FinalCut/drag/fcpxml_drop_target.h"
#include "platform/webview/web_view.h"

namespace quillery::fcp {

// The extension's panel view: a web view that also takes FCPXML drops (reported to a drop
// target) and starts drags of the page's FCPXML.
struct PanelWebView {
    std::unique_ptr<platform::WebView> webView;
    std::unique_ptr<DragSourceView> dragSource;
    std::shared_ptr<void> dropSite;  // keeps the FCPXML drop handling alive with the view
    void* widget = nullptr;          // the toolkit's widget, for the host to place
};

// Makes the panel view at a size in points, reporting FCPXML drags to `dropTarget`, which
// outlives the view.
using PanelWebViewFactory =
    std::function<PanelWebView(FCPXMLDropTarget& dropTarget, double width, double height)>;

}  // namespace quillery::fcp
