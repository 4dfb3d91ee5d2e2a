#include "helper-app/Sources/installers/resolve_plugin_installer.h"

#include <unistd.h>

namespace quillery::helper {

namespace fs = std::filesystem;
using installers::failureOf;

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
    background_.start([this] { perform(); },
                      [this](const std::string& failure) { log("install failed: " + failure); });
}

void ResolvePluginInstaller::waitUntilDone() {
    background_.waitUntilDone();
}

void ResolvePluginInstaller::perform() {
    if (!pluginsRoot()) {
        return log("DaVinci Resolve does not support Workflow Integration plug-ins " +
                   env_.places.onThisMachine + " \u2014 skip");
    }
    env_.step(1);
    const auto payload = bundled();
    std::error_code error;
    if (!payload || !fs::exists(*payload / "manifest.xml", error)) {
        return log("no bundled resolve-plugin \u2014 skip (dev build?)");
    }
    env_.step(2);
    if (!resolveInstalled_()) {
        return log("DaVinci Resolve not installed \u2014 skip");
    }
    env_.step(3);
    const auto version = manifestVersion(*payload / "manifest.xml");
    if (!version) {
        return log("could not read the bundled manifest.xml version \u2014 skip");
    }
    const std::string& v = *version;
    env_.step(4);
    const auto marker = installers::Marker(installers::Marker::kResolvePlugin).read();
    const auto target = *pluginsRoot() / kPluginFolder;
    const bool isInstalled = installed(target);
    env_.step(5);
    if (isInstalled && marker == v) {
        return log("plugin current (v" + v + ") \u2014 skip");
    }
    env_.step(6);
    if (!isInstalled && marker) {
        log("marker says v" + *marker +
            " but the plugin folder is gone \u2014 self-heal, reinstalling");
    }
    env_.step(7);
    if (!sdkNode() || !fs::exists(*sdkNode(), error)) {
        return log(std::string(kNativeModule) + " not found in Resolve's SDK (" +
                   (sdkNode() ? sdkNode()->string() : std::string()) +
                   ") \u2014 skip; Resolve Studio 18.5 or later ships it");
    }
    if (auto failure = failureOf([&] { install(*payload, v); })) {
        log("install failed: " + *failure);
    }
}

// Steps 8 to 17.
void ResolvePluginInstaller::install(const fs::path& payload, const std::string& version) {
    const auto& root = *pluginsRoot();
    env_.step(8);
    installers::ensureFolder(root);
    env_.step(9);
    if (::access(root.c_str(), W_OK) != 0) {
        return log(root.string() +
                   " is not writable by this user \u2014 skip (an admin install is not done yet; "
                   "see the support runbook)");
    }
    const auto staging = root / kStagingFolder;
    const auto target = root / kPluginFolder;
    env_.step(10);
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    env_.step(11);
    fs::copy(payload, staging, fs::copy_options::recursive);
    env_.step(12);
    fs::copy_file(*sdkNode(), staging / kNativeModule, fs::copy_options::overwrite_existing);
    env_.step(13);
    installers::replaceFolder(staging, target);
    env_.step(15);
    installers::ensureFolder(installers::supportFolder());
    env_.step(16);
    installers::Marker(installers::Marker::kResolvePlugin).write(version);
    env_.step(17);
    log("installed v" + version + " into " + target.string() +
        " (restart DaVinci Resolve once if its Workspace \u203a Workflow Integrations menu has no "
        "Quillery entry)");
}

bool ResolvePluginInstaller::installed(const fs::path& folder) const {
    std::error_code error;
    return fs::exists(folder / "main.js", error) && fs::exists(folder / kNativeModule, error);
}

std::optional<fs::path> ResolvePluginInstaller::bundled() const {
    return env_.payload(fs::path("resolve-plugin") / kPluginFolder);
}

std::optional<std::string> ResolvePluginInstaller::manifestVersion(const fs::path& manifest) {
    const auto text = installers::readUTF8(manifest);
    if (!text) {
        return std::nullopt;
    }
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
