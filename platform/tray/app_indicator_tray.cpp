#include <cairo.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <unistd.h>

#include <filesystem>

#include "platform/tray/status_tray.h"

namespace platform {
namespace {

struct Rgb {
    double r, g, b;
};

Rgb rgb(TrayColour colour) {
    switch (colour) {
        case TrayColour::green:
            return {0.20, 0.78, 0.35};
        case TrayColour::yellow:
            return {1.00, 0.80, 0.00};
        case TrayColour::red:
            return {1.00, 0.23, 0.19};
        default:
            return {0.56, 0.56, 0.58};
    }
}

const char* name(TrayColour colour) {
    switch (colour) {
        case TrayColour::green:
            return "green";
        case TrayColour::yellow:
            return "yellow";
        case TrayColour::red:
            return "red";
        default:
            return "grey";
    }
}

// A filled circle in the colour, drawn once into the icon folder.
std::string iconPath(const std::filesystem::path& folder, TrayColour colour) {
    const auto path = folder / (std::string("quillery-") + name(colour) + ".png");
    if (!std::filesystem::exists(path)) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
        cairo_t* cr = cairo_create(surface);
        const auto c = rgb(colour);
        cairo_set_source_rgb(cr, c.r, c.g, c.b);
        cairo_arc(cr, 32, 32, 28, 0, 2 * G_PI);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_write_to_png(surface, path.c_str());
        cairo_surface_destroy(surface);
    }
    return path.stem().string();
}

class AppIndicatorTray final : public StatusTray {
  public:
    explicit AppIndicatorTray(const std::string& identifier)
        : folder_(std::filesystem::temp_directory_path() /
                  ("quillery-tray-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(folder_);
        indicator_ = app_indicator_new_with_path(
            identifier.c_str(), iconPath(folder_, TrayColour::grey).c_str(),
            APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder_.c_str());
    }
    ~AppIndicatorTray() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    void update(bool present, TrayColour colour, const std::vector<TrayRow>& rows) override {
        rows_ = rows;
        app_indicator_set_icon_full(indicator_, iconPath(folder_, colour).c_str(),
                                    "Quillery Helper");
        GtkWidget* menu = gtk_menu_new();
        for (size_t i = 0; i < rows_.size(); ++i) {
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), item(i));
        }
        gtk_widget_show_all(menu);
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

    std::filesystem::path folder_;
    AppIndicator* indicator_ = nullptr;
    std::vector<TrayRow> rows_;
};

}  // namespace

std::unique_ptr<StatusTray> makeAppIndicatorTray(const std::string& identifier) {
    if (!gtk_init_check(nullptr, nullptr)) {
        return nullptr;
    }
    return std::make_unique<AppIndicatorTray>(identifier);
}

}  // namespace platform
