#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/lifetime.h"
#include "helper-app/FinalCut/dev-host/simulated_timeline.h"
#include "helper-app/FinalCut/host/pro_extension.h"
#include "platform/mainqueue/main_queue.h"

typedef struct _GtkWidget GtkWidget;

namespace quillery::fcp::devhost {

// The development host's window, standing in for Final Cut Pro: a timeline with a playhead to
// drag and a switch between two sequences, a clip that offers FCPXML to drag onto the panel, a
// timeline drop zone that takes the panel's FCPXML and shows it, and the extension's panel.
class HostWindow {
  public:
    struct Received {
        std::string type;
        std::string bytes;
    };

    // Loads the extension's view and shows it; it is told when it appears and disappears.
    HostWindow(std::shared_ptr<SimulatedTimeline> timeline, ProExtensionViewController& extension);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    GtkWidget* window() const { return window_; }
    GtkWidget* clip() const { return clip_; }
    GtkWidget* timelineArea() const { return timelineArea_; }
    GtkWidget* dropZone() const { return dropZone_; }
    GtkWidget* panel() const { return panel_; }
    const std::vector<Received>& received() const { return received_; }
    // The types drop targets asked the clip for, in order.
    const std::vector<std::string>& clipRequests() const { return clipRequests_; }

    // The FCPXML that the clip offers.
    static const std::string& clipFCPXML();
    // The playhead's seconds at a point of the timeline area, and back.
    double secondsAt(double x) const;
    double xAt(double seconds) const;

  private:
    GtkWidget* makeTimelineRow();
    GtkWidget* makeClip();
    GtkWidget* makeDropZone();
    void refresh();
    void take(const Received& received);

    static void onPanelMapped(void* self);
    static void onPanelUnmapped(void* self);
    static int onDraw(GtkWidget* widget, void* cairo, void* self);
    static int onPointer(GtkWidget* widget, void* event, void* self);
    static void onSwitch(GtkWidget* button, void* self);
    static void onClipDataGet(GtkWidget*, void* context, void* data, unsigned info, unsigned time,
                              void* self);
    static int onZoneDrop(GtkWidget* widget, void* context, int x, int y, unsigned time, void*);
    static void onZoneData(GtkWidget*, void* context, int x, int y, void* data, unsigned info,
                           unsigned time, void* self);

    std::shared_ptr<SimulatedTimeline> timeline_;
    ProExtensionViewController& extension_;
    GtkWidget* window_;
    GtkWidget* panel_ = nullptr;
    GtkWidget* timelineArea_ = nullptr;
    GtkWidget* status_ = nullptr;
    GtkWidget* clip_ = nullptr;
    GtkWidget* dropZone_ = nullptr;
    GtkWidget* dropLabel_ = nullptr;
    std::vector<Received> received_;
    std::vector<std::string> clipRequests_;
    std::shared_ptr<platform::GLibMainQueue> mainQueue_ =
        std::make_shared<platform::GLibMainQueue>();
    foundation::Lifetime alive_;
};

}  // namespace quillery::fcp::devhost
