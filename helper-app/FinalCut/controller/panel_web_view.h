#pragma once

#include <functional>
#include <memory>

#include "helper-app/FinalCut/drag/fcpxml_drop_target.h"
#include "platform/webview/panel_web_view.h"

namespace quillery::fcp {

// The extension's panel view takes FCPXML drops and starts drags of the page's FCPXML.
using platform::PanelWebView;

// Makes the panel view at a size in points, reporting FCPXML drags to `dropTarget`, which
// outlives the view.
using PanelWebViewFactory =
    std::function<PanelWebView(FCPXMLDropTarget& dropTarget, double width, double height)>;

}  // namespace quillery::fcp
