/*
 * Judges a navigation by its URL and `ownFile` flag alone; opening a web link is the one side
 * effect.
 */
#include "panel-host/webview/navigation_policy.h"

#include "panel-host/bridge/panel_dispatch.h"
#include "platform/desktop/desktop.h"

namespace quillery::panel {

platform::NavigationPolicy decideNavigation(const platform::NavigationAction& action,
                                            platform::UrlOpener& opener) {
    using platform::NavigationPolicy;
    // This check comes first because the scheme is read by dereferencing the URL.
    if (!action.url) {
        return NavigationPolicy::cancel;
    }
    auto scheme = urlScheme(*action.url);
    if (action.ownFile || scheme == "about") {
        return NavigationPolicy::allow;
    }
    if (scheme == "http" || scheme == "https") {
        opener.open(*action.url);
    }
    return NavigationPolicy::cancel;
}

}  // namespace quillery::panel
