#include "helper-app/Sources/installers/resolve_plugin_installer.h"

#include "helper-app/Sources/installers/ensure_folder.h"
#include "helper-app/Sources/installers/failure_of.h"
#include "helper-app/Sources/installers/marker.h"
#include "helper-app/Sources/installers/text.h"
#include "platform/files/file_exchange.h"
#include "platform/files/folder_access.h"

namespace quillery::helper {

namespace fs = std::filesystem;
using installers::failureOf;
using Step = installers::InstallStep;

namespace {
constexpr const char* kPrefix = "ResolvePluginInstaller: ";
}

ResolvePluginInstaller::ResolvePluginInstaller(installers::InstallerEnvironment environment,
                                               std::function<bool()> switchOn,
                                               std::function<bool()> resolveInstalled)
    : env_(std::move(environment)),
      switchOn_(std::move(switchOn)),
      resolveInstalled_(std::move(resolveInstalled)) {}

void ResolvePluginInstaller::log(const std::string& message) const {
    env_.log.write(kPrefix + message);
}

void ResolvePluginInstaller::run() {
    if (!switchOn_()) {
        return log("off (QuilleryResolvePlugin not set) \u2014 skip");
    }
    // The queued work refers to this object, which must therefore stay alive until that work has
    // ended. Failures inside install() are already logged by perform(); this handler is for what
    // the checks before it throw.
    background_.start([this] { perform(); },
                      [this](const std::string& failure) { log("install failed: " + failure); });
}

void ResolvePluginInstaller::waitUntilDone() {
    background_.waitUntilDone();
}

// Does not look at the switch: only run() reads it, so a direct call installs with the switch off
// too.
void ResolvePluginInstaller::perform() {
    // Comes first because the lines below, and install(), dereference the root without testing it
    // again.
    if (!pluginsRoot()) {
        return log("DaVinci Resolve does not support Workflow Integration plug-ins " +
                   env_.places.onThisMachine + " \u2014 skip");
    }
    env_.step(Step::findPayload);
    const auto payload = bundled();
    std::error_code error;
    // The error code overload keeps a path that cannot be examined from throwing; it counts as
    // missing.
    if (!payload || !fs::exists(*payload / "manifest.xml", error)) {
        return log("no bundled resolve-plugin \u2014 skip (dev build?)");
    }
    env_.step(Step::checkEditorInstalled);
    if (!resolveInstalled_()) {
        return log("DaVinci Resolve not installed \u2014 skip");
    }
    env_.step(Step::readBundledVersion);
    const auto version = manifestVersion(*payload / "manifest.xml");
    if (!version) {
        return log("could not read the bundled manifest.xml version \u2014 skip");
    }
    const std::string& v = *version;
    env_.step(Step::readMarker);
    const auto marker = installers::Marker(installers::Marker::kResolvePlugin).read();
    const auto target = *pluginsRoot() / kPluginFolder;
    const bool isInstalled = installed(target);
    env_.step(Step::compareWithInstalled);
    // An absent marker equals no version, so a plug-in without one is installed again. The test is
    // for equality, not order: with marker 1.3.0 and a bundle at 1.2.0, the older bundle replaces
    // the newer plug-in.
    if (isInstalled && marker == v) {
        return log("plugin current (v" + v + ") \u2014 skip");
    }
    env_.step(Step::noteSelfHeal);
    if (!isInstalled && marker) {
        log("marker says v" + *marker +
            " but the plugin folder is gone \u2014 self-heal, reinstalling");
    }
    env_.step(Step::checkNativeModule);
    // Tested before install() begins, so that a missing module leaves the plug-in already in place
    // untouched. Without a known SDK path the message shows empty parentheses.
    if (!sdkNode() || !fs::exists(*sdkNode(), error)) {
        return log(std::string(kNativeModule) + " not found in Resolve's SDK (" +
                   (sdkNode() ? sdkNode()->string() : std::string()) +
                   ") \u2014 skip; Resolve Studio 18.5 or later ships it");
    }
    if (auto failure = failureOf([&] { install(*payload, v); })) {
        log("install failed: " + *failure);
    }
}

// From the target folder's creation to the installation's line.
void ResolvePluginInstaller::install(const fs::path& payload, const std::string& version) {
    const auto& root = *pluginsRoot();
    env_.step(Step::createTargetFolder);
    installers::ensureFolder(root);
    env_.step(Step::checkTargetWritable);
    if (!platform::isWritableFolder(root)) {
        return log(root.string() +
                   " is not writable by this user \u2014 skip (an admin install is not done yet; "
                   "see the support runbook)");
    }
    const auto staging = root / kStagingFolder;
    const auto target = root / kPluginFolder;
    env_.step(Step::clearStaging);
    // What an earlier run left must go: a copy onto it would merge the two versions.
    fs::remove_all(staging);
    env_.step(Step::copyPayloadToStaging);
    fs::copy(payload, staging, fs::copy_options::recursive);
    env_.step(Step::copyNativeModuleToStaging);
    fs::copy_file(*sdkNode(), staging / kNativeModule, fs::copy_options::overwrite_existing);
    env_.step(Step::moveStagingIntoPlace);
    if (const auto oldLeft = platform::replaceFolder(staging, target)) {
        log("could not remove the earlier version from " + staging.string() + ": " +
            oldLeft.message() + " \u2014 the next installation clears it");
    }
    env_.step(Step::createSupportFolder);
    installers::ensureFolder(installers::supportFolder());
    env_.step(Step::writeMarker);
    installers::Marker(installers::Marker::kResolvePlugin).write(version);
    env_.step(Step::logInstalled);
    log("installed v" + version + " into " + target.string() +
        " (restart DaVinci Resolve once if its Workspace \u203a Workflow Integrations menu has no "
        "Quillery entry)");
}

// Looks for one file of the payload and for the module added from the SDK; lacking either, the
// folder counts as not installed. Contents are not compared, so an altered file goes unnoticed.
bool ResolvePluginInstaller::installed(const fs::path& folder) const {
    std::error_code error;
    return fs::exists(folder / "main.js", error) && fs::exists(folder / kNativeModule, error);
}

std::optional<fs::path> ResolvePluginInstaller::bundled() const {
    return env_.payload(fs::path("resolve-plugin") / kPluginFolder);
}

std::optional<std::string> ResolvePluginInstaller::manifestVersion(const fs::path& manifest) {
    const auto text = installers::readUTF8(manifest, kMaxManifestBytes);
    if (!text) {
        return std::nullopt;
    }
    // A plain text search, not XML parsing: "<Version> 1.4.0 </Version>" gives "1.4.0", while a
    // tag with attributes is not found. The first match counts, and a blank one gives nothing.
    const auto version = installers::between(*text, "<Version>", "</Version>");
    if (!version || installers::trimmed(*version).empty()) {
        return std::nullopt;
    }
    return installers::trimmed(*version);
}

const std::optional<fs::path>& ResolvePluginInstaller::pluginsRoot() const {
    return env_.places.resolvePluginsRoot;
}

const std::optional<fs::path>& ResolvePluginInstaller::sdkNode() const {
    return env_.places.resolveSdkNode;
}

}  // namespace quillery::helper
