#pragma once

#include <functional>
#include <string>

#include "foundation/json.h"
#include "helper-app/FinalCut/drag/pasteboard.h"
#include "helper-app/FinalCut/log/panel_log.h"

namespace quillery::fcp {

// Where a drag is over the panel: page coordinates (from the view's top-left corner, y
// downwards) and whether the Alt (Option) key is held.
struct DropPoint {
    double x = 0;
    double y = 0;
    bool altKey = false;
};

// The panel web view's FCPXML drops, after the web view's own drag handling: FCPXML dragged
// over the page is reported as "dragover", "dragexit" and "drop" events.
class FCPXMLDropTarget {
  public:
    using DragCallback = std::function<void(const std::string& event, const foundation::Json&)>;

    explicit FCPXMLDropTarget(PanelLogFile& log) : log_(log) {}

    // Set by the controller; while unset, drags are still accepted but not reported.
    DragCallback onDrag;

    // Entering or moving: true (copy) when the drag carries FCPXML; otherwise the web view's
    // own answer stands.
    bool draggingUpdated(const PasteboardReader& pasteboard, const DropPoint& point);
    void draggingExited();
    // Dropping: `own` is whether the web view took the drop; gives whether the drop is taken.
    bool performDragOperation(const PasteboardReader& pasteboard, const DropPoint& point, bool own);

  private:
    void report(const std::string& event, const foundation::Json& payload) const;

    PanelLogFile& log_;
};

}  // namespace quillery::fcp
