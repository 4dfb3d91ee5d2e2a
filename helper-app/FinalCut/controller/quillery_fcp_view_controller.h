#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/json.h"
#include "foundation/lifetime.h"
#include "helper-app/FinalCut/controller/panel_web_view.h"
#include "helper-app/FinalCut/drag/fcp_drag_source.h"
#include "helper-app/FinalCut/drag/fcpxml_drop_target.h"
#include "helper-app/FinalCut/host/fcpx_host.h"
#include "helper-app/FinalCut/host/pro_extension.h"
#include "helper-app/FinalCut/log/panel_log.h"
#include "panel-host/bridge/panel_bridge.h"
#include "panel-host/bridge/panel_dispatch.h"
#include "panel-host/webview/panel_page.h"
#include "platform/mainqueue/main_queue.h"
#include "platform/mainqueue/serial_queue.h"

namespace platform {
class FileRevealer;
class FolderChooser;
class UrlOpener;
}  // namespace platform

namespace quillery::fcp {

using foundation::Json;

// Hands work from any thread to the main queue for an owner that may be gone by the time it
// would run there; then it does not run.
class MainHop {
  public:
    MainHop(platform::MainQueue& queue, foundation::Lifetime::Watch alive)
        : queue_(&queue), alive_(std::move(alive)) {}
    void post(std::function<void()> work) const {
        queue_->post([alive = alive_, work = std::move(work)] {
            if (alive.alive()) {
                work();
            }
        });
    }

  private:
    platform::MainQueue* queue_;
    foundation::Lifetime::Watch alive_;
};

// The extension's principal view controller: shows the product's panel page inside the editor,
// relays the editor's playhead and sequence changes to it, serves its operations and keeps the
// panel log. Main thread, apart from the timeline calls on `sdkQueue` and the observer calls,
// which arrive on the host's thread and reach the page on the main thread.
class QuilleryFCPViewController final : public ProExtensionViewController {
  public:
    static constexpr const char* kClassName = "QuilleryFCPViewController";
    static constexpr const char* kPage = "panel/index.html";

    struct Environment {
        platform::MainQueue& mainQueue;
        platform::UrlOpener& urlOpener;
        PanelWebViewFactory makeWebView;
        std::filesystem::path resources;  // the extension bundle's; empty when it has none
        panel::PanelProgram program;      // its information dictionary, "QuilleryInspectable"
        PanelLogFile& log;
        // Where exports are revealed and how their folder is chosen; without them the page has
        // no "reveal" or "saveToFolder".
        platform::FileRevealer* revealer = nullptr;
        platform::FolderChooser* folderChooser = nullptr;
    };

    explicit QuilleryFCPViewController(Environment environment);
    ~QuilleryFCPViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewWillDisappear() override;
    void* view() override { return webView_.widget; }

    // Pushes an event to the page; nothing without a web view or without JSON text.
    void emit(const std::string& event, const Json& payload);
    // Serves one call message of the page.
    void handle(const Json& body, const panel::Reply& reply);
    // Starts a drag of the page's FCPXML while the left button is down; true when it started.
    bool startDrag(const Json& args);

    bool observing() const { return observing_; }
    bool dragging() const { return dragSource_ != nullptr; }
    const Json& env() const { return env_; }

  private:
    class TimelineRelay;

    panel::OperationTable operations();
    void playhead(const Json& args, const panel::Reply& reply);
    void movePlayhead(const Json& args, const panel::Reply& reply);
    std::shared_ptr<FCPXTimeline> timeline() const;
    MainHop mainHop() const { return {environment_.mainQueue, lifetime_.watch()}; }

    Environment environment_;
    std::shared_ptr<FCPXHost> host_;
    Json env_;
    FCPXMLDropTarget dropTarget_;
    std::unique_ptr<panel::PanelPage> page_;  // owns the web view
    PanelWebView webView_;                    // its drag handling goes before the web view
    bool observing_ = false;
    std::shared_ptr<TimelineRelay> relay_;
    std::shared_ptr<FCPDragSource> dragSource_;
    foundation::Lifetime lifetime_;
    platform::SerialQueue sdkQueue_;  // the host's timeline calls made for page operations
};

// The page's values for the host's timeline, or nulls without a host or timeline.
Json playheadPayload(FCPXTimeline* timeline);
Json rangePayload(FCPXTimeline* timeline);

}  // namespace quillery::fcp
