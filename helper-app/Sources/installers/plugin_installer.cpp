#include "helper-app/Sources/installers/plugin_installer.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/process/run_process.h"

namespace quillery::helper {

namespace fs = std::filesystem;
using installers::failureOf;

namespace {

constexpr const char* kPrefix = "PluginInstaller: ";
constexpr const char* kPackageName = "Quillery.ccx";
// A tool that hangs must not hold the main thread for good.
constexpr double kToolTimeoutSeconds = 60;

std::string joined(const std::vector<std::string>& items, const std::string& separator) {
    std::string text;
    for (const auto& item : items) {
        text += (text.empty() ? "" : separator) + item;
    }
    return text;
}

}  // namespace

PluginInstaller::PluginInstaller(installers::InstallerEnvironment environment,
                                 platform::MainQueue& mainQueue, platform::UrlOpener& workspace,
                                 platform::Alerts& alerts)
    : env_(std::move(environment)), mainQueue_(mainQueue), workspace_(workspace), alerts_(alerts) {}

void PluginInstaller::log(const std::string& message) const {
    env_.log.write(kPrefix + message);
}

void PluginInstaller::run() {
    mainQueue_.post([this] {
        if (auto failure = failureOf([this] { perform(); })) {
            log("contained error \u2014 " + *failure + "; skip");
        }
    });
}

void PluginInstaller::perform() {
    const auto package = bundledCCX();
    std::error_code error;
    if (!package || !fs::is_regular_file(*package, error)) {
        return log("no bundled Quillery.ccx \u2014 skip (dev build?)");
    }
    if (!adobeInstalled()) {
        return log("no Creative Cloud or Premiere " + env_.places.onThisMachine + " \u2014 skip");
    }
    const auto version = manifestVersion(*package);
    if (!version) {
        return log("could not read .ccx manifest version \u2014 skip");
    }
    const std::string& v = *version;
    const bool installed = fs::exists(installedCodeDir(v), error);
    const auto marker = installers::Marker(installers::Marker::kPlugin).read();
    if (installed && marker == v) {
        return log("plugin current (v" + v + ") \u2014 skip");
    }
    for (const auto& other : installedVersions(kPluginId)) {
        if (other != v && isVersion(other, v)) {
            std::string message = "v" + other;
            message += " already installed (newer than bundled v" + v;
            message += ", Exchange?) \u2014 skip";
            return log(message);
        }
    }
    if (!installed && marker == v) {
        log("marker says v" + v + " but External/ absent \u2014 self-heal, re-triggering install");
    }
    if (!environmentAllowsInstall()) {
        return;
    }
    removeLegacyIfPresent();
    if (auto failure = failureOf([this] { stageAndHandOver(); })) {
        return log("contained error \u2014 " + *failure + "; skip");
    }
    log("opened staged Quillery.ccx v" + v + " via CCXProcess");
    alert("Installing Quillery",
          "Click Install in the Adobe dialog that just opened, then open Premiere \u2192 Window "
          "\u2192 Extensions \u2192 Quillery.");
    failureOf([&] { installers::Marker(installers::Marker::kPlugin).write(v); });
}

// Steps 8 to 11: the situations in which Adobe's installer would fail.
bool PluginInstaller::environmentAllowsInstall() {
    const auto bundle = env_.bundle.string();
    const auto& places = env_.places;
    if (places.diskImagePrefix && bundle.rfind(*places.diskImagePrefix, 0) == 0) {
        log("running from DMG \u2014 abort install, prompt");
        alert("Move Quillery Helper to " + places.applicationsFolderName + " first",
              "Drag Quillery Helper into your " + places.applicationsFolderName +
                  " folder, then open it again.");
        return false;
    }
    if (places.translocationPart && bundle.find(*places.translocationPart) != std::string::npos) {
        log("app is translocated \u2014 proceeding (Finder-drag avoids this)");
    }
    if (!processRunning("Adobe Creative Cloud")) {
        log("Creative Cloud not running \u2014 launching it, prompt");
        if (places.creativeCloudApplication) {
            workspace_.open(installers::fileURL(*places.creativeCloudApplication));
        }
        alert("Creative Cloud is starting",
              "Reopen Quillery Helper in about 20 seconds to install the plugin.");
        return false;
    }
    if (processRunning("Adobe Premiere Pro")) {
        log("Premiere running \u2014 abort install, prompt");
        alert("Quit Premiere first",
              "Quit Premiere, then open Quillery Helper again to install the plugin.");
        return false;
    }
    return true;
}

// Steps 13 to 17. The copy lands under a temporary name and is renamed into place, so Creative
// Cloud never opens a half-written package.
void PluginInstaller::stageAndHandOver() {
    installers::ensureFolder(installers::supportFolder());
    const auto staged = stagedPackage();
    fs::remove(staged);
    auto partial = staged;
    partial += ".partial";
    fs::remove(partial);
    fs::copy_file(*bundledCCX(), partial);
    fs::rename(partial, staged);
    if (env_.places.xattr) {
        runProcess(*env_.places.xattr, {"-d", "com.apple.quarantine", staged.string()});
    }
    workspace_.open(installers::fileURL(staged));
}

fs::path PluginInstaller::stagedPackage() const {
    return installers::supportFolder() / kPackageName;
}

std::optional<fs::path> PluginInstaller::bundledCCX() const {
    return env_.payload(kPackageName);
}

// The bundle-identifier lookup needs a workspace that knows installed applications by
// identifier; without one the two places decide.
bool PluginInstaller::adobeInstalled() const {
    const auto& places = env_.places;
    std::error_code error;
    if (places.creativeCloudApplication && fs::exists(*places.creativeCloudApplication, error)) {
        return true;
    }
    if (!places.applicationsFolder) {
        return false;
    }
    for (fs::directory_iterator entry(*places.applicationsFolder, error), end;
         !error && entry != end; entry.increment(error)) {
        if (entry->path().filename().string().rfind("Adobe Premiere Pro", 0) == 0) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> PluginInstaller::manifestVersion(const fs::path& package) const {
    if (!env_.places.unzip) {
        return std::nullopt;
    }
    const auto output = runProcess(*env_.places.unzip, {"-p", package.string(), "manifest.json"});
    if (!output) {
        return std::nullopt;
    }
    const auto manifest = nlohmann::json::parse(*output, nullptr, false);
    if (!manifest.is_object() || !manifest.contains("version") ||
        !manifest["version"].is_string()) {
        return std::nullopt;
    }
    return manifest["version"].get<std::string>();
}

fs::path PluginInstaller::installedCodeDir(const std::string& version) const {
    return EditorPlaces::inHome(env_.places.uxpExternalPlugins) /
           (std::string(kPluginId) + "_" + version);
}

std::vector<std::string> PluginInstaller::installedVersions(const std::string& pluginId) const {
    std::vector<std::string> versions;
    const auto prefix = pluginId + "_";
    std::error_code error;
    for (fs::directory_iterator entry(EditorPlaces::inHome(env_.places.uxpExternalPlugins), error),
         end;
         !error && entry != end; entry.increment(error)) {
        const auto name = entry->path().filename().string();
        if (name.rfind(prefix, 0) == 0) {
            versions.push_back(name.substr(prefix.size()));
        }
    }
    return versions;
}

bool PluginInstaller::processRunning(const std::string& pattern) const {
    if (!env_.places.pgrep) {
        return false;
    }
    platform::ProcessOptions options;
    options.timeoutSeconds = kToolTimeoutSeconds;
    return platform::runProcess(env_.places.pgrep->string(), {"-f", pattern}, options).status == 0;
}

std::optional<std::string> PluginInstaller::runProcess(
    const fs::path& program, const std::vector<std::string>& arguments) const {
    platform::ProcessOptions options;
    options.timeoutSeconds = kToolTimeoutSeconds;
    auto result = platform::runProcess(program.string(), arguments, options);
    if (result.status == -1 || !installers::isUTF8(result.standardOutput)) {
        return std::nullopt;
    }
    return std::move(result.standardOutput);
}

void PluginInstaller::alert(const std::string& title, const std::string& text) {
    alerts_.show(title, text);
}

void PluginInstaller::removeLegacyIfPresent() {
    const auto legacy = installedVersions(kLegacyPluginId);
    if (legacy.empty()) {
        return;
    }
    log("legacy plugin present (" + joined(legacy, ", ") + ") \u2014 removing via UPIA");
    auto remaining = legacy;
    const auto& agent = env_.places.unifiedPluginInstallerAgent;
    if (!agent || ::access(agent->c_str(), X_OK) != 0 || !fs::is_regular_file(*agent)) {
        log("UPIA not found at " + (agent ? agent->string() : std::string("(none)")));
    } else if (!installedVersions(kPluginId).empty()) {
        log(std::string("a ") + kPluginId +
            " copy is already installed \u2014 not removing by name (ambiguous); asking the user");
    } else {
        const auto output =
            installers::trimmed(runProcess(*agent, {"--remove", "Quillery"}).value_or(""));
        log("UPIA --remove Quillery \u2192 " + (output.empty() ? "(no output)" : output));
        remaining = installedVersions(kLegacyPluginId);
    }
    if (remaining.empty()) {
        return log("legacy plugin removed");
    }
    log("legacy plugin still present \u2014 asking the user");
    alert("Quillery has a new plugin ID",
          "Remove the old copy so Premiere shows one Quillery: Creative Cloud \u2192 Stock & "
          "Marketplace \u2192 Plugins \u2192 Manage plugins \u2192 Quillery (old version) \u2192 "
          "Uninstall. Then reopen Premiere.");
}

}  // namespace quillery::helper
