#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The menu-bar extra: an icon tinted in one of four colours with a pull-down menu.
namespace platform {

enum class TrayColour { green, yellow, red, grey };

// One row of the menu: the model the helper's shell builds and the tray renders.
struct TrayRow {
    enum class Kind { text, divider, button, toggle };
    Kind kind = Kind::divider;
    std::string title;
    bool on = false;                 // toggles only
    std::function<void()> activate;  // buttons and toggles

    static TrayRow text(std::string title) { return {Kind::text, std::move(title), false, {}}; }
    static TrayRow divider() { return {Kind::divider, "", false, {}}; }
    static TrayRow button(std::string title, std::function<void()> action) {
        return {Kind::button, std::move(title), false, std::move(action)};
    }
    static TrayRow toggle(std::string title, bool on, std::function<void()> action) {
        return {Kind::toggle, std::move(title), on, std::move(action)};
    }
};

class StatusTray {
  public:
    virtual ~StatusTray() = default;
    virtual void update(bool present, TrayColour colour, const std::vector<TrayRow>& rows) = 0;
};

// An AppIndicator (system tray) icon with a GTK menu; nothing when no display can be opened. The
// icons are quillery-grey, -green, -yellow and -red (.png) in `iconFolder`.
std::unique_ptr<StatusTray> makeAppIndicatorTray(const std::string& identifier,
                                                 const std::filesystem::path& iconFolder);

}  // namespace platform
