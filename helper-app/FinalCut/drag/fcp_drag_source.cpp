/*
 * Offers the page's FCPXML as a lazily provided drag with a drawn label as its picture. begin
 * announces the types, builds the picture and starts the session; afterwards the drag system calls
 * back for the bytes and for the outcome. An owner that wants the outcome should set its callback
 * before begin.
 */
#include "helper-app/FinalCut/drag/fcp_drag_source.h"

#include "helper-app/FinalCut/drag/fcpxml_types.h"

namespace quillery::fcp {

std::shared_ptr<FCPDragSource> FCPDragSource::make(std::string xml, std::string label,
                                                   PanelLogFile& log) {
    // The constructor is private, which rules out make_shared; shared ownership is needed because
    // begin calls shared_from_this.
    return std::shared_ptr<FCPDragSource>(new FCPDragSource(std::move(xml), std::move(label), log));
}

bool FCPDragSource::begin(DragSourceView& view, const PointerEvent& event) {
    DraggingItem dragging;
    if (!dragging.item.setDataProvider(shared_from_this(), FCPXMLTypes::offered())) {
        log_.write("warn", "[FCP-DRAG] setDataProvider refused");
        return false;
    }
    auto image = DragImage::draw(label_);
    dragging.image = {image.geometry.width, image.geometry.height, image.pixelWidth,
                      image.pixelHeight,    image.stride,          std::move(image.pixels)};
    // The picture is centred on the pointer.
    dragging.frameX = event.x - dragging.image.width / 2;
    // With the pointer at y 100 and a height of 28, the frame starts at 86.
    dragging.frameY = event.y - dragging.image.height / 2;
    if (!view.beginDraggingSession(std::move(dragging), event)) {
        return false;
    }
    log_.write("info", "[FCP-DRAG] started bytes=" + std::to_string(xml_.size()));
    return true;
}

int FCPDragSource::sourceOperationMask(bool) {
    // Copy is the one operation offered, inside the application or out.
    return kDragOperationCopy;
}

std::string FCPDragSource::provideData(const std::string& type) {
    log_.write("info", "[FCP-DRAG] provided type=" + type);
    // The requested type affects just the log line, as all offered types share these bytes.
    return xml_;
}

void FCPDragSource::draggingSessionEnded(int operation) {
    if (onEnded_) {
        onEnded_(operation, operation != kDragOperationNone);
    }
}

}  // namespace quillery::fcp
