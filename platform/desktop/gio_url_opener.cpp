/*
 * Launches a URL through GIO's default handler: an empty result means it was launched, a string
 * says why it was not.
 */
#include <gio/gio.h>

#include "platform/desktop/desktop.h"

namespace platform {

std::optional<std::string> GioUrlOpener::open(const std::string& url) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        return std::nullopt;
    }
    std::string reason = error != nullptr ? error->message : "no handler";
    g_clear_error(&error);
    return reason;
}

}  // namespace platform
