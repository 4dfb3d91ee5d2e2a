#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The platform's drag operations, by their raw values.
enum DragSourceOperation : int {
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

// One dragged item: the types it offers (its bytes come from the provider when asked for).
class PasteboardItem {
  public:
    // Refuses an empty list, an empty type name or a second provider.
    bool setDataProvider(std::shared_ptr<DraggingSource> provider, std::vector<std::string> types) {
        const bool unnamed =
            std::any_of(types.begin(), types.end(), [](const auto& type) { return type.empty(); });
        if (provider_ || !provider || types.empty() || unnamed) {
            return false;
        }
        provider_ = std::move(provider);
        types_ = std::move(types);
        return true;
    }

    const std::vector<std::string>& types() const { return types_; }
    const std::shared_ptr<DraggingSource>& provider() const { return provider_; }

  private:
    std::shared_ptr<DraggingSource> provider_;
    std::vector<std::string> types_;
};

// The picture that follows the pointer: its size in points and its pixels, premultiplied ARGB,
// 32 bits a pixel in native byte order, rows `stride` bytes apart.
struct DragPicture {
    double width = 0, height = 0;
    int pixelWidth = 0, pixelHeight = 0, stride = 0;
    std::vector<uint8_t> pixels;
};

// One dragged item and its picture, with the picture's frame in the view.
struct DraggingItem {
    PasteboardItem item;
    DragPicture image;
    double frameX = 0, frameY = 0;  // the picture's top-left corner in the view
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

}  // namespace platform
