#include <gio/gio.h>

#include "platform/desktop/desktop.h"

namespace platform {

void GioUrlOpener::open(const std::string& url) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        g_clear_error(&error);
    }
}

}  // namespace platform
