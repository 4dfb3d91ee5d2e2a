#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

typedef struct _GtkWidget GtkWidget;

namespace platform {

// A window's place on the screen and its size, in points.
struct WindowFrame {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const WindowFrame&) const = default;
};

struct PanelWindowStyle {
    std::string title;
    int width = 0;
    int height = 0;
    int minWidth = 0;
    int minHeight = 0;
    // The colour that shows wherever the content paints nothing, 0 to 1 per channel.
    double red = 0, green = 0, blue = 0;
};

// A resizable top-level window of normal level that is never destroyed by closing: a close by
// the user goes to the close handler and the window stays as it is until told otherwise.
class PanelWindow {
  public:
    virtual ~PanelWindow() = default;
    virtual void setCloseHandler(std::function<void()> handler) = 0;
    // Called shortly after the user has moved or resized the window.
    virtual void setFrameChangeHandler(std::function<void()> handler) = 0;
    // On screen, in front, focused, and the program activated over the active one.
    virtual void present() = 0;
    virtual void orderOut() = 0;
    virtual bool isVisible() const = 0;
    virtual WindowFrame frame() const = 0;
    virtual void setFrame(const WindowFrame& frame) = 0;
    // In the middle of the screen, keeping its size.
    virtual void center() = 0;
    virtual std::string title() const = 0;
};

// The GTK 3 window, with one content widget filling it.
class GtkPanelWindow : public PanelWindow {
  public:
    // Takes a reference to `content`.
    virtual void setContent(GtkWidget* content) = 0;
    virtual GtkWidget* widget() = 0;
};

// Needs GTK initialised on the main thread.
std::unique_ptr<GtkPanelWindow> makeGtkPanelWindow(const PanelWindowStyle& style);

}  // namespace platform
