#include "helper-app/Sources/resolve/resolve_watcher.h"

namespace quillery::helper {

// This build clicks nothing in Resolve: the auto-connect state machine sits behind these
// entry points, which the watcher already calls at Resolve's launch and after every poll.
void ResolveWatcher::acReset(double /*now*/) {}

void ResolveWatcher::maybeAutoConnect(const std::optional<foundation::Json>& /*registry*/) {}

void ResolveWatcher::connectInResolve(const std::string& reason, bool log,
                                      const ConnectCompletion& completion) {
    const std::string outcome = "not available in this build";
    const std::string line = "ResolveWatcher: connect (" + reason + ") \u2192 " + outcome;
    if (log) {
        HelperLog::shared().write(line);
    }
    if (completion) {
        completion(outcome, line);
    }
}

}  // namespace quillery::helper
