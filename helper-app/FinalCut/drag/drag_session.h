#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "helper-app/FinalCut/drag/drag_image.h"

namespace quillery::fcp {

// The platform's drag operations, by their raw values.
enum DragOperation : int {
    kDragOperationNone = 0,
    kDragOperationCopy = 1,
    kDragOperationLink = 2,
    kDragOperationGeneric = 4,
    kDragOperationPrivate = 8,
    kDragOperationMove = 16,
    kDragOperationDelete = 32,
};

// The event a view's window is handling, located in the view (origin top left, in points).
struct PointerEvent {
    enum class Kind { leftMouseDown, leftMouseDragged, other };
    Kind kind = Kind::other;
    double x = 0;
    double y = 0;
};

// Gives a drag's bytes when a drop target asks for a type, and hears how the drag ended.
// Called on the main thread.
class DraggingSource {
  public:
    virtual ~DraggingSource() = default;
    virtual int sourceOperationMask(bool outsideApplication) = 0;
    virtual std::string provideData(const std::string& type) = 0;
    virtual void draggingSessionEnded(int operation) = 0;
};

// One dragged item: the types it offers (its bytes come from the provider when asked for) and
// the picture that follows the pointer, with its frame in the view.
class PasteboardItem {
  public:
    // Refuses an empty list, an empty type name or a second provider.
    bool setDataProvider(std::shared_ptr<DraggingSource> provider, std::vector<std::string> types);

    const std::vector<std::string>& types() const { return types_; }
    const std::shared_ptr<DraggingSource>& provider() const { return provider_; }

  private:
    std::shared_ptr<DraggingSource> provider_;
    std::vector<std::string> types_;
};

struct DraggingItem {
    PasteboardItem item;
    DragImage image;
    double frameX = 0, frameY = 0;  // the image's top-left corner in the view
};

// The view a drag out starts from.
class DragSourceView {
  public:
    virtual ~DragSourceView() = default;
    // The event its window is handling now; nothing when there is no window or no event.
    virtual std::optional<PointerEvent> currentEvent() = 0;
    // Starts the session for `event`; the view keeps the item's provider until the session ends.
    virtual bool beginDraggingSession(DraggingItem item, const PointerEvent& event) = 0;
};

}  // namespace quillery::fcp
