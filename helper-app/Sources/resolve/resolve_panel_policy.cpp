/*
 * Decides from the counters kept between calls whether a registry should bring the panel up, and
 * records each yes at once.
 */
#include "helper-app/Sources/resolve/resolve_panel_policy.h"

#include "helper-app/Sources/resolve/registry.h"

namespace quillery::helper {

bool ResolvePanelPolicy::shouldShow(const foundation::Json& registry) {
    const int64_t seq = registry::openSeq(registry);
    const std::string epoch = registry::epoch(registry);
    // Counting starts again with a new epoch: after 3 was answered in one epoch, 1 in the next
    // still opens the panel, as 0 < 1.
    if (epoch != resolveShownEpoch) {
        resolveShownEpoch = epoch;
        resolveShownSeq = 0;
    }
    const foundation::Json* bridge = registry::bridge(registry);
    bool isAuto = false;
    if (bridge != nullptr) {
        auto found = bridge->find("auto");
        isAuto = found != bridge->end() && found->is_boolean() && found->get<bool>();
    }
    if (resolveShownSeq < seq || (bridge != nullptr && !isAuto && !resolveWindowShownOnce)) {
        resolveShownSeq = seq;
        resolveWindowShownOnce = true;
        return true;
    }
    return false;
}

}  // namespace quillery::helper
