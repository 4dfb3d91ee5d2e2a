/*
 * Gives the server's two launch paths, looked up afresh on every call, with an environment
 * variable taking precedence over the bundle's own resource. Neither path is checked for existence
 * here.
 */
#include "helper-app/Sources/server/bundled_paths.h"

#include "helper-app/Sources/bundle/helper_bundle.h"
#include "platform/process/current_process.h"

namespace quillery::helper {

namespace fs = std::filesystem;

namespace {

fs::path overridden(const char* variable, const fs::path& fallback) {
    const auto value = platform::environmentVariable(variable);
    return value ? fs::path(*value) : fallback;
}

}  // namespace

fs::path BundledPaths::node() {
    return overridden("DEV_NODE_PATH", HelperBundle::resources() / "node");
}

fs::path BundledPaths::serverScript() {
    return overridden("DEV_AI_SERVER_PATH", HelperBundle::resources() / "ai-server/server.js");
}

}  // namespace quillery::helper
