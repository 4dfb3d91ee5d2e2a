#pragma once

#include <memory>
#include <optional>

#include "platform/webview/drag_source.h"

typedef struct _GtkWidget GtkWidget;
typedef union _GdkEvent GdkEvent;
typedef struct _GdkDragContext GdkDragContext;

namespace platform {

// Drags out of a GTK widget. The widget's window has no notion of "the event being handled"
// once a script message arrives from the web process, so the last pointer event the widget
// saw stands for it: a left press, a motion with the left button down, or anything else.
class GtkDragSourceView final : public DragSourceView {
  public:
    explicit GtkDragSourceView(GtkWidget* widget);
    ~GtkDragSourceView() override;
    GtkDragSourceView(const GtkDragSourceView&) = delete;
    GtkDragSourceView& operator=(const GtkDragSourceView&) = delete;

    std::optional<PointerEvent> currentEvent() override;
    bool beginDraggingSession(DraggingItem item, const PointerEvent& event) override;

  private:
    static int onPointerEvent(GtkWidget* widget, GdkEvent* event, void* self);
    static void onDataGet(GtkWidget* widget, GdkDragContext* context, void* selection,
                          unsigned info, unsigned time, void* self);
    static void onDragEnd(GtkWidget* widget, GdkDragContext* context, void* self);
    void finish(GdkDragContext* context);

    GtkWidget* widget_;
    GdkEvent* lastEvent_ = nullptr;
    struct Session;
    std::unique_ptr<Session> session_;
};

}  // namespace platform
