#include "helper-app/FinalCut/drag/fcp_drag_source.h"

#include <algorithm>

#include "helper-app/FinalCut/drag/fcpxml_types.h"

namespace quillery::fcp {

bool PasteboardItem::setDataProvider(std::shared_ptr<DraggingSource> provider,
                                     std::vector<std::string> types) {
    const bool unnamed =
        std::any_of(types.begin(), types.end(), [](const auto& type) { return type.empty(); });
    if (provider_ || !provider || types.empty() || unnamed) {
        return false;
    }
    provider_ = std::move(provider);
    types_ = std::move(types);
    return true;
}

std::shared_ptr<FCPDragSource> FCPDragSource::make(std::string xml, std::string label,
                                                   PanelLogFile& log) {
    return std::shared_ptr<FCPDragSource>(new FCPDragSource(std::move(xml), std::move(label), log));
}

bool FCPDragSource::begin(DragSourceView& view, const PointerEvent& event) {
    DraggingItem dragging;
    if (!dragging.item.setDataProvider(shared_from_this(), FCPXMLTypes::offered())) {
        log_.write("warn", "[FCP-DRAG] setDataProvider refused");
        return false;
    }
    dragging.image = DragImage::draw(label_);
    // The picture is centred on the pointer.
    dragging.frameX = event.x - dragging.image.geometry.width / 2;
    dragging.frameY = event.y - dragging.image.geometry.height / 2;
    if (!view.beginDraggingSession(std::move(dragging), event)) {
        return false;
    }
    log_.write("info", "[FCP-DRAG] started bytes=" + std::to_string(xml_.size()));
    return true;
}

int FCPDragSource::sourceOperationMask(bool) {
    return kDragOperationCopy;
}

std::string FCPDragSource::provideData(const std::string& type) {
    log_.write("info", "[FCP-DRAG] provided type=" + type);
    return xml_;
}

void FCPDragSource::draggingSessionEnded(int operation) {
    if (onEnded_) {
        onEnded_(operation, operation != kDragOperationNone);
    }
}

}  // namespace quillery::fcp
