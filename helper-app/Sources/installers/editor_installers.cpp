/*
 * Builds the installers from one shared environment and starts them in a fixed order; waiting
 * covers just the Resolve ones.
 */
#include "helper-app/Sources/installers/editor_installers.h"

namespace quillery::helper {

namespace {

installers::InstallerEnvironment common(const EditorInstallers::Environment& environment) {
    // The empty last member is stepReached, so step() does nothing in these runs.
    return {environment.log, environment.places, environment.bundle, {}};
}

}  // namespace

EditorInstallers::EditorInstallers(Environment environment)
    : plugin_(common(environment), environment.mainQueue, environment.workspace,
              environment.alerts),
      resolvePlugin_(
          common(environment),
          [read = environment.boolDefault] { return read(ResolvePluginInstaller::kSwitch); },
          environment.resolveInstalled),
      resolveScript_(common(environment), environment.resolveInstalled) {}

void EditorInstallers::run() {
    plugin_.run();
    resolvePlugin_.run();
    resolveScript_.run();
}

void EditorInstallers::waitUntilDone() {
    // plugin_ is left out, as its run is posted to the main queue.
    resolvePlugin_.waitUntilDone();
    resolveScript_.waitUntilDone();
}

}  // namespace quillery::helper
