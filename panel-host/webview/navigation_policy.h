#pragma once

#include "platform/webview/web_view.h"

namespace platform {
class UrlOpener;
}

namespace quillery::panel {

// What a panel lets load inside itself: its own files (those under its page's folder) and blank
// pages; every other local file is cancelled. Web links (http and https, exactly so) are
// cancelled and handed to the user's browser; everything else is cancelled silently.
platform::NavigationPolicy decideNavigation(const platform::NavigationAction& action,
                                            platform::UrlOpener& opener);

}  // namespace quillery::panel
