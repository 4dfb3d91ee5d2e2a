#pragma once

#include <functional>
#include <string>

#include "foundation/json.h"
#include "helper-app/FinalCut/log/panel_log.h"
#include "platform/webview/typed_drop_target.h"

namespace quillery::fcp {

using platform::DropPoint;
using platform::PasteboardReader;

// The panel web view's FCPXML drops, after the web view's own drag handling: FCPXML dragged
// over the page is reported as "dragover", "dragexit" and "drop" events.
class FCPXMLDropTarget final : public platform::TypedDropTarget {
  public:
    using DragCallback = std::function<void(const std::string& event, const foundation::Json&)>;

    explicit FCPXMLDropTarget(PanelLogFile& log) : log_(log) {}

    // Set by the controller; while unset, drags are still accepted but not reported.
    DragCallback onDrag;

    // The FCPXML types, whose bytes are fetched when a drag enters.
    std::vector<std::string> acceptedTypes() const override;
    bool wantsBytesOf(const std::string& type) const override;
    // Entering or moving: true (copy) when the drag carries FCPXML; otherwise the web view's
    // own answer stands.
    bool draggingUpdated(const PasteboardReader& pasteboard, const DropPoint& point) override;
    void draggingExited() override;
    // Dropping: `own` is whether the web view took the drop; gives whether the drop is taken.
    bool performDragOperation(const PasteboardReader& pasteboard, const DropPoint& point,
                              bool own) override;

  private:
    void report(const std::string& event, const foundation::Json& payload) const;

    PanelLogFile& log_;
};

}  // namespace quillery::fcp
