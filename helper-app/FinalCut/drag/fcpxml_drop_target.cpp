/*
 * Turns FCPXML drags over the panel into JSON events for the onDrag callback. While the drag
 * moves, the announced types alone decide the answer; the content is read at the drop. Drags
 * without FCPXML are left to the web view.
 */
#include "helper-app/FinalCut/drag/fcpxml_drop_target.h"

#include "helper-app/FinalCut/drag/fcpxml_types.h"

namespace quillery::fcp {

using foundation::Json;

std::vector<std::string> FCPXMLDropTarget::acceptedTypes() const {
    return FCPXMLTypes::accepted();
}

bool FCPXMLDropTarget::wantsBytesOf(const std::string& type) const {
    return FCPXMLTypes::isFCPXML(type);
}

bool FCPXMLDropTarget::draggingUpdated(const PasteboardReader& pasteboard, const DropPoint& point) {
    // A type can be announced with nothing usable behind it, so acceptance here does not guarantee
    // a "drop" event later.
    if (!FCPXMLTypes::has(pasteboard)) {
        return false;
    }
    report("dragover", Json{{"x", point.x}, {"y", point.y}});
    return true;
}

void FCPXMLDropTarget::draggingExited() {
    report("dragexit", Json::object());
}

bool FCPXMLDropTarget::performDragOperation(const PasteboardReader& pasteboard,
                                            const DropPoint& point, bool own) {
    const auto content = FCPXMLTypes::read(pasteboard);
    if (!content) {
        // With no readable FCPXML there is no event, and the web view's own result stands.
        return own;
    }
    log_.write("info", "[FCP] drop type=" + content->type +
                           " bytes=" + std::to_string(content->xml.size()));
    report("drop", Json{{"x", point.x},
                        {"y", point.y},
                        {"xml", content->xml},
                        {"type", content->type},
                        {"altKey", point.altKey}});
    return true;
}

void FCPXMLDropTarget::report(const std::string& event, const Json& payload) const {
    if (onDrag) {
        onDrag(event, payload);
    }
}

}  // namespace quillery::fcp
