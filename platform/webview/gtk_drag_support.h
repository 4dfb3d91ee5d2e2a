#pragma once

#include <functional>
#include <string>

typedef struct _GdkAtom* GdkAtom;

// Small pieces every GTK drag handler here needs.
namespace platform {

// The name of a GDK atom ("text/uri-list"); empty for none.
std::string atomName(GdkAtom atom);

// GTK sends a drag's leave just before its drop on the same widget, so a leave cannot tell an
// exit from a drop. The exit is held until the main loop is next idle; a motion or a drop that
// comes first cancels it. Main thread.
class DeferredDragExit {
  public:
    explicit DeferredDragExit(std::function<void()> exit) : exit_(std::move(exit)) {}
    ~DeferredDragExit() { cancel(); }
    DeferredDragExit(const DeferredDragExit&) = delete;
    DeferredDragExit& operator=(const DeferredDragExit&) = delete;

    // Holds the exit; a second leave while one is held changes nothing.
    void schedule();
    void cancel();

  private:
    static int onIdle(void* self);

    std::function<void()> exit_;
    unsigned source_ = 0;
};

}  // namespace platform
