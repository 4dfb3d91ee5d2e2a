/*
 * Puts the bundled connector script into the Fusion scripts folder whenever the copy there differs
 * in its bytes or the marker does not hold the bundle's version. The checks in perform() run in a
 * fixed order, and one that fails ends the run with a log line. After them, install() copies the
 * script to a staging name, renames it over the old one and then writes the marker. run() queues
 * all this on a background queue, and the installer must stay alive until that work has ended.
 */
#include "helper-app/Sources/installers/resolve_script_installer.h"

#include <cstdio>

#include "foundation/files.h"
#include "helper-app/Sources/installers/ensure_folder.h"
#include "helper-app/Sources/installers/failure_of.h"
#include "helper-app/Sources/installers/marker.h"
#include "helper-app/Sources/installers/text.h"
#include "platform/files/bounded_read.h"

namespace quillery::helper {

namespace fs = std::filesystem;
using installers::failureOf;
using Step = installers::InstallStep;

namespace {

constexpr const char* kPrefix = "ResolveScriptInstaller: ";

// Never waits: a FIFO or a device in the script's place is nothing, and so not the bundle's.
std::optional<std::string> bytesOf(const fs::path& file) {
    auto read = platform::readRegularFile(file, ResolveScriptInstaller::kMaxScriptBytes);
    if (!read.ok()) {
        return std::nullopt;
    }
    return std::move(read.contents);
}

// Removes the staging file on every way out of an installation: after the rename there is none
// left, and a step that fails (a folder in the script's place, a full disk) leaves none behind.
class RemovedOnExit {
  public:
    explicit RemovedOnExit(fs::path file) : file_(std::move(file)) {}
    // Also runs while an exception unwinds install(). After a successful rename the file is
    // already gone, which is the normal case here.
    ~RemovedOnExit() { foundation::removeQuietly(file_); }
    RemovedOnExit(const RemovedOnExit&) = delete;
    RemovedOnExit& operator=(const RemovedOnExit&) = delete;

  private:
    fs::path file_;
};

}  // namespace

ResolveScriptInstaller::ResolveScriptInstaller(installers::InstallerEnvironment environment,
                                               std::function<bool()> resolveInstalled)
    : env_(std::move(environment)), resolveInstalled_(std::move(resolveInstalled)) {}

void ResolveScriptInstaller::log(const std::string& message) const {
    env_.log.write(kPrefix + message);
}

void ResolveScriptInstaller::run() {
    background_.start([this] { perform(); },
                      [this](const std::string& failure) { log("install failed: " + failure); });
}

void ResolveScriptInstaller::waitUntilDone() {
    background_.waitUntilDone();
}

void ResolveScriptInstaller::perform() {
    env_.step(Step::findPayload);
    const auto payload = bundled();
    std::error_code error;
    if (!payload || !fs::is_regular_file(*payload, error)) {
        return log("no bundled Quillery.py \u2014 skip (dev build?)");
    }
    env_.step(Step::checkEditorInstalled);
    if (!resolveInstalled_()) {
        return log("DaVinci Resolve not installed \u2014 skip");
    }
    env_.step(Step::readBundledVersion);
    const auto version = scriptVersion(*payload);
    if (!version) {
        return log("could not read CONNECTOR_VERSION from the bundled script \u2014 skip");
    }
    const std::string& v = *version;
    env_.step(Step::readMarker);
    const auto marker = installers::Marker(installers::Marker::kResolveConnector).read();
    const auto installed = scriptsFolder() / kScriptName;
    // Any kind of entry counts as present, even a folder. A folder then fails the byte comparison,
    // and the rename over it fails as well.
    const bool present = fs::exists(installed, error);
    env_.step(Step::compareWithInstalled);
    // Bytes and marker must both agree. A script edited by hand is replaced although the marker
    // still says the bundle's version, and an identical script without a marker is installed
    // again, which restores the marker. An installed file that cannot be read gives no bytes and
    // so differs from the bundle's, which scriptVersion() has just read under the same size limit.
    if (present && bytesOf(installed) == bytesOf(*payload) && marker == v) {
        return log("connector current (v" + v + ") \u2014 skip");
    }
    env_.step(Step::noteSelfHeal);
    if (!present && marker) {
        log("marker says v" + *marker + " but Quillery.py is gone \u2014 self-heal, reinstalling");
    }
    // A failed installation ends in one log line; the marker keeps its old state unless writing it
    // was what failed.
    if (auto failure = failureOf([&] { install(*payload, v, present); })) {
        log("install failed: " + *failure);
    }
}

// From the scripts folder's creation to the installation's line. The rename over the old script is
// the one step that replaces it, so the folder always holds either the old script or the new one.
void ResolveScriptInstaller::install(const fs::path& payload, const std::string& version,
                                     bool present) {
    const auto folder = scriptsFolder();
    // In the same folder as the script, because a rename cannot cross file systems.
    const auto staging = folder / kStagingName;
    const auto installed = folder / kScriptName;
    // Declared ahead of the first step so that it covers every failure below. It needs a name: an
    // unnamed temporary would be destroyed at the end of this statement.
    const RemovedOnExit stagingRemoved(staging);
    env_.step(Step::createTargetFolder);
    installers::ensureFolder(folder);
    env_.step(Step::clearStaging);
    // A run that was killed leaves its staging file behind, and copy_file without an overwrite
    // option fails when the destination exists.
    foundation::removeQuietly(staging);
    env_.step(Step::copyPayloadToStaging);
    fs::copy_file(payload, staging);
    env_.step(Step::moveStagingIntoPlace);
    fs::rename(staging, installed);
    env_.step(Step::createSupportFolder);
    installers::ensureFolder(installers::supportFolder());
    env_.step(Step::writeMarker);
    // If this fails, the new script is in place with a marker that does not match, so the next run
    // installs once more instead of skipping.
    installers::Marker(installers::Marker::kResolveConnector).write(version);
    env_.step(Step::logInstalled);
    // The earlier presence changes only the wording: a script that was already there needs no hint
    // about the menu.
    log("installed v" + version + " into " + installed.string() +
        (present ? " (replaced)"
                 : " (restart DaVinci Resolve once if its Workspace \u203a Scripts menu has no "
                   "Quillery entry)"));
}

std::optional<fs::path> ResolveScriptInstaller::bundled() const {
    return env_.payload("resolve-connector/Quillery.py");
}

std::optional<std::string> ResolveScriptInstaller::scriptVersion(const fs::path& script) {
    const auto text = installers::readUTF8(script, kMaxScriptBytes);
    if (!text) {
        return std::nullopt;
    }
    // The spacing and the single quotes must match exactly: CONNECTOR_VERSION = '1.4.2' gives
    // 1.4.2, while double quotes give nothing.
    auto version = installers::between(*text, "CONNECTOR_VERSION = '", "'");
    // A version of 0.0.0 is treated like a missing one, so such a bundle is never installed.
    if (!version || version->empty() || *version == "0.0.0") {
        return std::nullopt;
    }
    return version;
}

fs::path ResolveScriptInstaller::scriptsFolder() const {
    return EditorPlaces::inHome(env_.places.fusionUtilityScripts);
}

}  // namespace quillery::helper
