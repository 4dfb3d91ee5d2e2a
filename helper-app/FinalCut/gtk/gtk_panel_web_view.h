#pragma once

#include "helper-app/FinalCut/controller/panel_web_view.h"

namespace quillery::fcp {

// The panel view on WebKitGTK: the web view widget with FCPXML drops and drags out. Needs GTK
// initialised on the main thread.
PanelWebView makeGtkPanelWebView(FCPXMLDropTarget& dropTarget, double width, double height);

}  // namespace quillery::fcp
