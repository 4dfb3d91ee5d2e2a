#pragma once

#include "platform/webview/panel_web_view.h"
#include "platform/webview/typed_drop_target.h"

namespace platform {

// The panel view on WebKitGTK at a size in points: the web view widget with typed drops
// reported to `dropTarget` (which outlives the view) and drags out. Needs GTK initialised on
// the main thread.
PanelWebView makeGtkPanelWebView(TypedDropTarget& dropTarget, double width, double height);

}  // namespace platform
