/*
 * Wraps a GTK 3 top-level window whose lifetime follows the adapter object, not the user's close
 * button. The constructor connects two signals with a raw pointer to the adapter: a close request
 * goes to the close handler, and moves or resizes go through a timer to the frame handler. The
 * destructor therefore has to stop the timer and both signals before the object goes. Everything
 * here runs on GTK's main loop, so the shared timer id needs no lock.
 */
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/window/panel_window.h"

namespace platform {
namespace {

constexpr guint kFrameSettleMs = 400;

class GtkWindowAdapter final : public GtkPanelWindow {
  public:
    explicit GtkWindowAdapter(const PanelWindowStyle& style) {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        // A reference of the adapter's own keeps window_ a valid pointer through
        // gtk_widget_destroy, until the destructor gives it up.
        g_object_ref_sink(window_);
        GtkWindow* window = GTK_WINDOW(window_);
        gtk_window_set_title(window, style.title.c_str());
        gtk_window_set_resizable(window, TRUE);
        gtk_window_set_default_size(window, style.width, style.height);
        GdkGeometry hints{};
        hints.min_width = style.minWidth;
        hints.min_height = style.minHeight;
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
        paintBackground(style);
        deleteSignal_ = g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);
        configureSignal_ =
            g_signal_connect(window_, "configure-event", G_CALLBACK(onConfigure), this);
    }

    ~GtkWindowAdapter() override {
        // A pending timeout holds a raw pointer to this object and would otherwise fire after its
        // end.
        if (settle_ != 0) {
            g_source_remove(settle_);
        }
        // Disconnected before the destroy, so that nothing the teardown sets off can call back
        // into a half-destroyed adapter.
        g_signal_handler_disconnect(window_, deleteSignal_);
        g_signal_handler_disconnect(window_, configureSignal_);
        gtk_widget_destroy(window_);
        g_object_unref(window_);
    }

    void setContent(GtkWidget* content) override {
        // A GtkBin holds a single child, so the old one has to leave first. Removing it drops the
        // window's reference, which ends a widget nobody else holds.
        if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(window_))) {
            gtk_container_remove(GTK_CONTAINER(window_), old);
        }
        gtk_container_add(GTK_CONTAINER(window_), content);
        gtk_widget_show(content);
    }
    GtkWidget* widget() override { return window_; }

    void setCloseHandler(std::function<void()> handler) override { onClose_ = std::move(handler); }
    void setFrameChangeHandler(std::function<void()> handler) override {
        onFrameChange_ = std::move(handler);
    }

    void present() override {
        gtk_widget_show(window_);
        gtk_window_present_with_time(GTK_WINDOW(window_), eventTime());
    }
    void orderOut() override { gtk_widget_hide(window_); }
    bool isVisible() const override { return gtk_widget_get_visible(window_); }

    WindowFrame frame() const override {
        WindowFrame frame;
        gtk_window_get_position(GTK_WINDOW(window_), &frame.x, &frame.y);
        gtk_window_get_size(GTK_WINDOW(window_), &frame.width, &frame.height);
        return frame;
    }
    void setFrame(const WindowFrame& frame) override {
        gtk_window_move(GTK_WINDOW(window_), frame.x, frame.y);
        gtk_window_resize(GTK_WINDOW(window_), frame.width, frame.height);
    }
    void center() override {
        GdkRectangle area{0, 0, 0, 0};
        GdkDisplay* display = gtk_widget_get_display(window_);
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        // A display may name no primary monitor; the first one stands in, and with no monitor at
        // all the placing is left to GTK.
        if (monitor == nullptr) {
            monitor = gdk_display_get_monitor(display, 0);
        }
        if (monitor == nullptr) {
            gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
            return;
        }
        gdk_monitor_get_workarea(monitor, &area);
        int width = 0;
        int height = 0;
        gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
        // Half of the spare room goes on each side: an 800 wide window in a 1920 wide area at x 0
        // moves to x 560. A window larger than the area would give a negative offset, so it is
        // held at 0 and the top left corner stays inside the work area.
        gtk_window_move(GTK_WINDOW(window_), area.x + std::max(0, (area.width - width) / 2),
                        area.y + std::max(0, (area.height - height) / 2));
    }
    std::string title() const override {
        const char* title = gtk_window_get_title(GTK_WINDOW(window_));
        return title != nullptr ? title : "";
    }

  private:
    void paintBackground(const PanelWindowStyle& style) {
        char css[160];
        // Channels are scaled and rounded to whole numbers, so 0.5 becomes 127.5 and then 128.
        // Integers also keep a locale's decimal comma out of the CSS.
        std::snprintf(css, sizeof css, "window { background-color: rgb(%d, %d, %d); }",
                      static_cast<int>(std::lround(style.red * 255)),
                      static_cast<int>(std::lround(style.green * 255)),
                      static_cast<int>(std::lround(style.blue * 255)));
        GtkCssProvider* provider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(provider, css, -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(window_),
                                       GTK_STYLE_PROVIDER(provider),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        // The style context holds its own reference to the provider, so the local one can go.
        g_object_unref(provider);
    }

    // The time of the event being handled (a menu click), so the window manager lets the
    // window come in front of the active application.
    static guint32 eventTime() {
        guint32 time = gtk_get_current_event_time();
        // Without a current event, the monotonic clock is used instead, turned from microseconds
        // into milliseconds. The narrowing to 32 bits wraps after about 49.7 days, as X event
        // times do.
        return time != GDK_CURRENT_TIME ? time : g_get_monotonic_time() / 1000;
    }

    static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* self = static_cast<GtkWindowAdapter*>(data);
        if (self->onClose_) {
            self->onClose_();
        }
        return TRUE;  // never destroyed by a close
    }

    // A move or resize: report it once the window has settled.
    static gboolean onConfigure(GtkWidget*, GdkEvent*, gpointer data) {
        auto* self = static_cast<GtkWindowAdapter*>(data);
        // Each event restarts the wait, so events at 0, 100 and 300 ms lead to one report at about
        // 700 ms.
        if (self->settle_ != 0) {
            g_source_remove(self->settle_);
        }
        self->settle_ = g_timeout_add(kFrameSettleMs, settled, self);
        // FALSE lets GTK's own handling of the event go on.
        return FALSE;
    }
    static gboolean settled(gpointer data) {
        auto* self = static_cast<GtkWindowAdapter*>(data);
        // Cleared before the handler runs: this source ends on return, and a new configure event
        // or the destructor must not try to remove it again.
        self->settle_ = 0;
        // A window hidden during the wait reports nothing.
        if (self->onFrameChange_ && self->isVisible()) {
            self->onFrameChange_();
        }
        return G_SOURCE_REMOVE;
    }

    GtkWidget* window_ = nullptr;
    gulong deleteSignal_ = 0;
    gulong configureSignal_ = 0;
    guint settle_ = 0;
    std::function<void()> onClose_;
    std::function<void()> onFrameChange_;
};

}  // namespace

std::unique_ptr<GtkPanelWindow> makeGtkPanelWindow(const PanelWindowStyle& style) {
    return std::make_unique<GtkWindowAdapter>(style);
}

}  // namespace platform
