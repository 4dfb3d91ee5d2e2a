#pragma once

#include <functional>
#include <memory>
#include <string>

#include "helper-app/FinalCut/drag/drag_image.h"
#include "helper-app/FinalCut/drag/drag_session.h"
#include "helper-app/FinalCut/log/panel_log.h"

namespace quillery::fcp {

// One drag of the page's FCPXML out of the panel. The bytes are handed over only when a drop
// target asks for one of the offered types.
class FCPDragSource final : public DraggingSource,
                            public std::enable_shared_from_this<FCPDragSource> {
  public:
    using Ended = std::function<void(int operation, bool accepted)>;

    static std::shared_ptr<FCPDragSource> make(std::string xml, std::string label,
                                               PanelLogFile& log);

    void setOnEnded(Ended onEnded) { onEnded_ = std::move(onEnded); }
    // Starts the drag session from `view` for `event`; true when it started.
    bool begin(DragSourceView& view, const PointerEvent& event);

    int sourceOperationMask(bool outsideApplication) override;
    std::string provideData(const std::string& type) override;
    void draggingSessionEnded(int operation) override;

    const std::string& xml() const { return xml_; }
    const std::string& label() const { return label_; }

  private:
    FCPDragSource(std::string xml, std::string label, PanelLogFile& log)
        : xml_(std::move(xml)), label_(std::move(label)), log_(log) {}

    std::string xml_;
    std::string label_;
    PanelLogFile& log_;
    Ended onEnded_;
};

}  // namespace quillery::fcp
