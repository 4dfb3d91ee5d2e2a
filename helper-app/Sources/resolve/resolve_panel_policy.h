#pragma once

#include <cstdint>
#include <string>

#include "foundation/json.h"

namespace quillery::helper {

// When a new registry opens the Resolve panel by itself: when its "openSeq" grows past the last
// one answered within the same "epoch", and once per run when a connector registers without
// "auto" set to true.
struct ResolvePanelPolicy {
    std::string resolveShownEpoch;
    int64_t resolveShownSeq = 0;
    bool resolveWindowShownOnce = false;

    // Whether `registry` asks for the window; a yes is consumed whether or not it can be shown.
    bool shouldShow(const foundation::Json& registry);
};

}  // namespace quillery::helper
