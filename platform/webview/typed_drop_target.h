#pragma once

#include <string>
#include <vector>

#include "platform/webview/pasteboard.h"

namespace platform {

// Where a drag is over a view: view coordinates (from its top-left corner, y downwards) and
// whether the Alt (Option) key is held.
struct DropPoint {
    double x = 0;
    double y = 0;
    bool altKey = false;
};

// Drops of typed content onto a view, heard beside the view's own drag handling. Main thread.
class TypedDropTarget {
  public:
    virtual ~TypedDropTarget() = default;
    // The types the view declares it takes, beside its own.
    virtual std::vector<std::string> acceptedTypes() const = 0;
    // Whether the bytes of an announced type are fetched when a drag enters.
    virtual bool wantsBytesOf(const std::string& type) const = 0;
    // Entering or moving: true (copy) to take the drag; otherwise the view's own answer stands.
    virtual bool draggingUpdated(const PasteboardReader& pasteboard, const DropPoint& point) = 0;
    virtual void draggingExited() = 0;
    // Dropping: `own` is whether the view took the drop; gives whether the drop is taken.
    virtual bool performDragOperation(const PasteboardReader& pasteboard, const DropPoint& point,
                                      bool own) = 0;
};

}  // namespace platform
