#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "panel-host/bridge/panel_dispatch.h"
#include "platform/webview/web_view.h"

namespace quillery::panel {

// The drag logic of the Resolve panel's web view: media files dragged over the page are
// reported as "dragover", "dragexit" and "drop" events, after the web view's own handling.
class MediaDropTarget final : public platform::DragDestination {
  public:
    using DragCallback = std::function<void(const std::string& event, const Json& payload)>;

    // `log` is the Resolve panel log.
    explicit MediaDropTarget(PanelLogSink log);

    // Set by the host controller; while unset, drags are still accepted but not reported.
    DragCallback onDrag;

    // The 16 accepted extensions, lower case.
    static const std::set<std::string>& mediaTypes();
    // The drag's media files, in pasteboard order.
    static std::vector<std::string> mediaFiles(const platform::DragInfo& info);
    // The pointer from the view's top-left corner, y downwards: {"x", "y"}.
    static Json pagePoint(const platform::DragInfo& info);

    platform::DragOperation draggingUpdated(const platform::DragInfo& info,
                                            platform::DragOperation own) override;
    void draggingExited() override;
    bool performDragOperation(const platform::DragInfo& info, bool own) override;

  private:
    void report(const std::string& event, const Json& payload) const;

    PanelLogSink log_;
};

}  // namespace quillery::panel
