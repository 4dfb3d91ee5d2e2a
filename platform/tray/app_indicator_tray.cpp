#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>

#include "platform/tray/status_tray.h"

namespace platform {
namespace {

const char* name(TrayColour colour) {
    switch (colour) {
        case TrayColour::green:
            return "quillery-green";
        case TrayColour::yellow:
            return "quillery-yellow";
        case TrayColour::red:
            return "quillery-red";
        default:
            return "quillery-grey";
    }
}

class AppIndicatorTray final : public StatusTray {
  public:
    AppIndicatorTray(const std::string& identifier, const std::filesystem::path& iconFolder) {
        // The folder joins the default theme's search path before the indicator exists: the
        // fallback status icon and GTK look the names up there from the first frame, and the
        // library's own scan of that path (which, when it does not find the folder, reads past
        // the end of the list) stops at it.
        gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), iconFolder.c_str());
        indicator_ = app_indicator_new_with_path(identifier.c_str(), name(TrayColour::grey),
                                                 APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                 iconFolder.c_str());
    }

    void update(bool present, TrayColour colour, const std::vector<TrayRow>& rows) override {
        rows_ = rows;
        app_indicator_set_icon_full(indicator_, name(colour), "Quillery Helper");
        // The rows are shown, never the menu: a menu is a popup window that only its popping up
        // may map, and showing it here upsets GDK's toplevel update counts (a Gdk-CRITICAL).
        GtkWidget* menu = gtk_menu_new();
        for (size_t i = 0; i < rows_.size(); ++i) {
            GtkWidget* row = item(i);
            gtk_widget_show(row);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), row);
        }
        app_indicator_set_menu(indicator_, GTK_MENU(menu));
        app_indicator_set_status(
            indicator_, present ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    }

  private:
    GtkWidget* item(size_t index) {
        const auto& row = rows_[index];
        switch (row.kind) {
            case TrayRow::Kind::divider:
                return gtk_separator_menu_item_new();
            case TrayRow::Kind::text: {
                GtkWidget* label = gtk_menu_item_new_with_label(row.title.c_str());
                gtk_widget_set_sensitive(label, FALSE);
                return label;
            }
            case TrayRow::Kind::toggle: {
                GtkWidget* toggle = gtk_check_menu_item_new_with_label(row.title.c_str());
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(toggle), row.on);
                connect(toggle, index);
                return toggle;
            }
            default: {
                GtkWidget* button = gtk_menu_item_new_with_label(row.title.c_str());
                connect(button, index);
                return button;
            }
        }
    }
    void connect(GtkWidget* widget, size_t index) {
        // The item owns a copy of its row's index.
        g_object_set_data_full(G_OBJECT(widget), "row", new size_t(index),
                               [](gpointer data) { delete static_cast<size_t*>(data); });
        g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* w, gpointer self) {
                             auto* tray = static_cast<AppIndicatorTray*>(self);
                             const auto i =
                                 *static_cast<size_t*>(g_object_get_data(G_OBJECT(w), "row"));
                             if (i < tray->rows_.size() && tray->rows_[i].activate) {
                                 auto action = tray->rows_[i].activate;
                                 action();
                             }
                         }),
                         this);
    }

    AppIndicator* indicator_ = nullptr;
    std::vector<TrayRow> rows_;
};

}  // namespace

std::unique_ptr<StatusTray> makeAppIndicatorTray(const std::string& identifier,
                                                 const std::filesystem::path& iconFolder) {
    if (!gtk_init_check(nullptr, nullptr)) {
        return nullptr;
    }
    return std::make_unique<AppIndicatorTray>(identifier, iconFolder);
}

}  // namespace platform
