#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdlib>

#include "platform/alerts/alerts.h"

namespace platform {

namespace {

bool hasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

// The display is looked for at every alert (it can come and go); GTK is set up once.
bool gtkReady() {
    if (!hasDisplay()) {
        return false;
    }
    static const bool initialised = gtk_init_check(nullptr, nullptr);
    return initialised;
}

}  // namespace

DesktopAlerts::DesktopAlerts(LogLine log, std::string applicationId)
    : log_(std::move(log)), applicationId_(std::move(applicationId)) {}

void DesktopAlerts::show(const std::string& title, const std::string& text) {
    if (!gtkReady()) {
        log_("Alert (no display): " + title + " \u2014 " + text);
        notify(title, text);
        return;
    }
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                               GTK_BUTTONS_OK, "%s", title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Quillery Helper");
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

// Sent through an application of its own that claims no bus name, so it never stands in the
// way of the helper's own single-instance name.
void DesktopAlerts::notify(const std::string& title, const std::string& text) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) {
        return;
    }
    GApplication* application = g_application_new(applicationId_.c_str(), G_APPLICATION_NON_UNIQUE);
    if (g_application_register(application, nullptr, nullptr)) {
        GNotification* notification = g_notification_new(title.c_str());
        g_notification_set_body(notification, text.c_str());
        g_application_send_notification(application, nullptr, notification);
        g_object_unref(notification);
        // Out before the call returns, even when the helper ends right after.
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    g_object_unref(application);
    g_object_unref(bus);
}

}  // namespace platform
