/*
 * Installs the bundled package by checking the machine, staging a copy and opening it for Adobe's
 * installer. The run is a chain of steps on the main queue. Where a step needs an external
 * program, afterProgram runs it on the background queue and posts the result back to the main
 * queue, where the next step continues. A step therefore has nothing left to do once it has called
 * afterProgram. A check that fails logs its reason and returns, which ends the run. The marker is
 * written at the hand-over, before the user has confirmed anything, so it is always weighed
 * together with the installed folder.
 */
#include "helper-app/Sources/installers/plugin_installer.h"

#include <nlohmann/json.hpp>

#include "helper-app/Sources/installers/ensure_folder.h"
#include "helper-app/Sources/installers/failure_of.h"
#include "helper-app/Sources/installers/file_url.h"
#include "helper-app/Sources/installers/marker.h"
#include "helper-app/Sources/installers/text.h"
#include "platform/process/run_process.h"
#include "platform/process/spawn.h"

namespace quillery::helper {

namespace fs = std::filesystem;
using installers::failureOf;

namespace {

constexpr const char* kPrefix = "PluginInstaller: ";
constexpr const char* kPackageName = "Quillery.ccx";
// A tool that hangs must not hold the install for good.
constexpr double kToolTimeoutSeconds = 60;

std::string joined(const std::vector<std::string>& items, const std::string& separator) {
    std::string text;
    for (const auto& item : items) {
        // The separator goes in front of an item once there is text: "1.0" and "1.1" with ", "
        // give "1.0, 1.1".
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
    // The posted job holds a bare `this`, so the installer must outlive what it has put on the
    // main queue.
    mainQueue_.post([this] { perform(); });
}

void PluginInstaller::waitForPrograms() {
    // This does not mean the run is over: a finished program's next step is merely posted to the
    // main queue by then, and that step may start another program.
    programs_.waitUntilDone();
}

void PluginInstaller::contained(const std::function<void()>& step) const {
    // Steps run as main-queue jobs, with no caller to catch for them. An exception ends the run
    // with a log line instead of escaping into the queue.
    if (auto failure = failureOf(step)) {
        logContained(*failure);
    }
}

void PluginInstaller::logContained(const std::string& failure) const {
    log("contained error \u2014 " + failure + "; skip");
}

template <class Result>
void PluginInstaller::afterProgram(std::function<Result()> program,
                                   std::function<void(Result)> then) {
    // The count goes up here and down in a posted job, both on the main queue, so it needs no
    // lock.
    ++programsPending_;
    // `then` and the result are captured by value, because the posted job runs after this function
    // and the background work may have returned.
    auto handBack = [this, then](const Result& result) {
        mainQueue_.post([this, then, result] {
            // Lowered before the next step runs. If that step starts a program, the count goes 1,
            // 0, 1 within one job, so other main-queue jobs do not see the 0.
            --programsPending_;
            contained([&] { then(result); });
        });
    };
    programs_.start([program = std::move(program), handBack] { handBack(program()); },
                    [this](const std::string& failure) {
                        // When the program function throws, `then` is not called: the run ends
                        // here, with the count lowered and the failure logged on the main queue.
                        mainQueue_.post([this, failure] {
                            --programsPending_;
                            logContained(failure);
                        });
                    });
}

void PluginInstaller::perform() {
    contained([this] {
        const auto package = bundledCCX();
        std::error_code error;
        // The error_code overload makes an unreadable path count as missing instead of throwing.
        if (!package || !fs::is_regular_file(*package, error)) {
            return log("no bundled Quillery.ccx \u2014 skip (dev build?)");
        }
        // Needs no external program, so it comes before the manifest is unzipped.
        if (!adobeInstalled()) {
            return log("no Creative Cloud or Premiere " + env_.places.onThisMachine +
                       " \u2014 skip");
        }
        // The package path is copied into the work, which runs on another thread after this step
        // has returned.
        afterProgram<std::optional<std::string>>(
            [this, package = *package] { return manifestVersion(package); },
            [this](const std::optional<std::string>& version) { compareWithInstalled(version); });
    });
}

void PluginInstaller::compareWithInstalled(const std::optional<std::string>& version) {
    if (!version) {
        return log("could not read .ccx manifest version \u2014 skip");
    }
    const std::string& v = *version;
    std::error_code error;
    const bool installed = fs::exists(installedCodeDir(v), error);
    const auto marker = installers::Marker(installers::Marker::kPlugin).read();
    // Both signs are needed to skip. A folder without a matching marker installs again, and so
    // does a marker without its folder. A missing marker is an empty optional and equals no
    // version.
    if (installed && marker == v) {
        return log("plugin current (v" + v + ") \u2014 skip");
    }
    for (const auto& other : installedVersions(kPluginId)) {
        // isVersion also accepts equal versions, so the same text is ruled out first. An installed
        // 1.10 stops a bundled 1.9, while an installed 1.8 lets it go on.
        if (other != v && isVersion(other, v)) {
            std::string message = "v" + other;
            message += " already installed (newer than bundled v" + v;
            message += ", Exchange?) \u2014 skip";
            return log(message);
        }
    }
    // This only adds a log line; the install goes on from here in every remaining case.
    if (!installed && marker == v) {
        log("marker says v" + v + " but External/ absent \u2014 self-heal, re-triggering install");
    }
    checkEnvironment(v);
}

// The situations in which Adobe's installer would fail: the bundle's place first, then the
// Adobe applications running.
void PluginInstaller::checkEnvironment(const std::string& version) {
    const auto bundle = env_.bundle.string();
    const auto& places = env_.places;
    // rfind with position 0 looks only at the start of the text, so this is a prefix test.
    if (places.diskImagePrefix && bundle.rfind(*places.diskImagePrefix, 0) == 0) {
        log("running from DMG \u2014 abort install, prompt");
        return alert("Move Quillery Helper to " + places.applicationsFolderName + " first",
                     "Drag Quillery Helper into your " + places.applicationsFolderName +
                         " folder, then open it again.");
    }
    // Unlike the disk image case, this is logged and the run goes on.
    if (places.translocationPart && bundle.find(*places.translocationPart) != std::string::npos) {
        log("app is translocated \u2014 proceeding (Finder-drag avoids this)");
    }
    afterProgram<RunningAdobe>(
        [this] {
            RunningAdobe running;
            running.creativeCloud = processRunning("Adobe Creative Cloud");
            // Premiere is looked up only if Creative Cloud runs. Otherwise the next step returns
            // before it reads this field, so false can also mean not asked.
            running.premiere = running.creativeCloud && processRunning("Adobe Premiere Pro");
            return running;
        },
        [this, version](RunningAdobe running) { decideOnRunningAdobe(version, running); });
}

void PluginInstaller::decideOnRunningAdobe(const std::string& version, RunningAdobe running) {
    if (!running.creativeCloud) {
        log("Creative Cloud not running \u2014 launching it, prompt");
        // The prompt is shown even when there is no known application to open. The run ends either
        // way and starts over when the user reopens the helper.
        if (env_.places.creativeCloudApplication) {
            workspace_.open(installers::fileURL(*env_.places.creativeCloudApplication));
        }
        return alert("Creative Cloud is starting",
                     "Reopen Quillery Helper in about 20 seconds to install the plugin.");
    }
    // Tested after Creative Cloud, because the Premiere answer has meaning only when that one is
    // running.
    if (running.premiere) {
        log("Premiere running \u2014 abort install, prompt");
        return alert("Quit Premiere first",
                     "Quit Premiere, then open Quillery Helper again to install the plugin.");
    }
    // Passes on only when Creative Cloud runs and Premiere does not.
    removeLegacyIfPresent(version);
}

void PluginInstaller::removeLegacyIfPresent(const std::string& version) {
    const auto legacy = installedVersions(kLegacyPluginId);
    if (legacy.empty()) {
        // Without a legacy copy, the removal steps and their log lines are skipped.
        return stageAndHandOver(version);
    }
    log("legacy plugin present (" + joined(legacy, ", ") + ") \u2014 removing via UPIA");
    const auto& agent = env_.places.unifiedPluginInstallerAgent;
    if (!agent || !platform::isExecutableFile(*agent)) {
        log("UPIA not found at " + (agent ? agent->string() : std::string("(none)")));
        // The list is not empty here, so the user is asked to remove the old copy, and staging
        // follows.
        return finishLegacyRemoval(version, legacy);
    }
    // The tool is told a name and not an ID. With a copy under the new ID present, that name could
    // mean either one, and the wrong copy might be removed.
    if (!installedVersions(kPluginId).empty()) {
        log(std::string("a ") + kPluginId +
            " copy is already installed \u2014 not removing by name (ambiguous); asking the user");
        return finishLegacyRemoval(version, legacy);
    }
    afterProgram<std::optional<std::string>>(
        [this, agent = *agent] {
            return runProcess(agent, {"--remove", "Quillery"});
        },
        [this, version](const std::optional<std::string>& result) {
            const auto output = installers::trimmed(result.value_or(""));
            log("UPIA --remove Quillery \u2192 " + (output.empty() ? "(no output)" : output));
            // The folder is listed again after the tool has run, so what is left on disk decides
            // and not the tool's output.
            finishLegacyRemoval(version, installedVersions(kLegacyPluginId));
        });
}

void PluginInstaller::finishLegacyRemoval(const std::string& version,
                                          const std::vector<std::string>& remaining) {
    if (remaining.empty()) {
        log("legacy plugin removed");
    } else {
        log("legacy plugin still present \u2014 asking the user");
        alert("Quillery has a new plugin ID",
              "Remove the old copy so Premiere shows one Quillery: Creative Cloud \u2192 Stock & "
              "Marketplace \u2192 Plugins \u2192 Manage plugins \u2192 Quillery (old version) "
              "\u2192 Uninstall. Then reopen Premiere.");
    }
    // Both branches arrive here: a legacy copy that stays does not hold back the new plug-in.
    stageAndHandOver(version);
}

// The copy lands under a temporary name and is renamed into place, so Creative Cloud never
// opens a half-written package; the quarantine flag is cleared before it is opened.
void PluginInstaller::stageAndHandOver(const std::string& version) {
    // Must come first, since the partial copy and the final package both live in this folder.
    installers::ensureFolder(installers::supportFolder());
    const auto staged = stagedPackage();
    fs::remove(staged);
    auto partial = staged;
    // += appends to the file name without a separator, giving Quillery.ccx.partial. Being in the
    // same folder as the final name, it can be renamed within one file system.
    partial += ".partial";
    // A leftover from an interrupted run has to go, because copy_file by default fails when its
    // destination exists. Removing a file that is not there is no error.
    fs::remove(partial);
    fs::copy_file(*bundledCCX(), partial);
    fs::rename(partial, staged);
    if (!env_.places.xattr) {
        return handOver(version);
    }
    afterProgram<std::optional<std::string>>(
        [this, xattr = *env_.places.xattr, staged] {
            // The result is ignored by the next step: xattr also reports failure when the package
            // carries no such attribute, and that must not stop the hand-over.
            return runProcess(xattr, {"-d", "com.apple.quarantine", staged.string()});
        },
        [this, version](const std::optional<std::string>&) { handOver(version); });
}

void PluginInstaller::handOver(const std::string& version) {
    // Comes before the marker is written, so an exception here leaves the old marker as it was.
    workspace_.open(installers::fileURL(stagedPackage()));
    log("opened staged Quillery.ccx v" + version + " via CCXProcess");
    alert("Installing Quillery",
          "Click Install in the Adobe dialog that just opened, then open Premiere \u2192 Window "
          "\u2192 Extensions \u2192 Quillery.");
    // A failed write is dropped on purpose of the flow: the package is already open. Without a
    // matching marker, the next run does not take the plug-in as current. If the user dismisses
    // the dialog, the marker matches but the folder is missing, and the next run takes the
    // self-heal path.
    failureOf([&] { installers::Marker(installers::Marker::kPlugin).write(version); });
}

fs::path PluginInstaller::stagedPackage() const {
    // The name carries no version, so a newer package replaces the one staged before.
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
    // Either sign is enough: the Creative Cloud application, or an entry for Premiere in the
    // applications folder.
    if (places.creativeCloudApplication && fs::exists(*places.creativeCloudApplication, error)) {
        return true;
    }
    if (!places.applicationsFolder) {
        return false;
    }
    // A folder that cannot be opened or read further ends the loop through `error`, and the answer
    // is then false.
    for (fs::directory_iterator entry(*places.applicationsFolder, error), end;
         !error && entry != end; entry.increment(error)) {
        // A prefix match, so entries with a year after the name count as well.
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
    // With -p, unzip writes the file to standard output, so nothing is extracted to disk.
    const auto output = runProcess(*env_.places.unzip, {"-p", package.string(), "manifest.json"});
    if (!output) {
        return std::nullopt;
    }
    // The false turns parse exceptions off. Malformed text gives a discarded value, which fails
    // the is_object test below.
    const auto manifest = nlohmann::json::parse(*output, nullptr, false);
    if (!manifest.is_object() || !manifest.contains("version") ||
        !manifest["version"].is_string()) {
        return std::nullopt;
    }
    return manifest["version"].get<std::string>();
}

// Version 1.2.0 gives a folder named with the plug-in ID followed by _1.2.0; installedVersions
// takes the same pattern apart again, so the two must stay in step.
fs::path PluginInstaller::installedCodeDir(const std::string& version) const {
    return EditorPlaces::inHome(env_.places.uxpExternalPlugins) /
           (std::string(kPluginId) + "_" + version);
}

std::vector<std::string> PluginInstaller::installedVersions(const std::string& pluginId) const {
    std::vector<std::string> versions;
    // The underscore belongs to the prefix, so an ID that merely begins with this one does not
    // match: "abc_" does not fit "abcd_1.0".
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
    // Empty when the folder is missing or nothing matches; the order is whatever the directory
    // gives.
    return versions;
}

bool PluginInstaller::processRunning(const std::string& pattern) const {
    if (!env_.places.pgrep) {
        // Without the tool, the answer is simply that nothing is running.
        return false;
    }
    platform::ProcessOptions options;
    options.timeoutSeconds = kToolTimeoutSeconds;
    // With -f, pgrep matches against the whole command line and exits with 0 when it finds a
    // process. Any other status counts as not running.
    return platform::runProcess(env_.places.pgrep->string(), {"-f", pattern}, options).status == 0;
}

std::optional<std::string> PluginInstaller::runProcess(
    const fs::path& program, const std::vector<std::string>& arguments) const {
    platform::ProcessOptions options;
    options.timeoutSeconds = kToolTimeoutSeconds;
    auto result = platform::runProcess(program.string(), arguments, options);
    // Only status -1 or output that is not UTF-8 gives nothing. A tool that exits with another
    // non-zero status still has its output returned, so callers must check the text itself.
    if (result.status == -1 || !installers::isUTF8(result.standardOutput)) {
        return std::nullopt;
    }
    // The explicit move is needed because a member of a local variable is not moved from
    // automatically on return.
    return std::move(result.standardOutput);
}

void PluginInstaller::alert(const std::string& title, const std::string& text) {
    // Its callers are all steps on the main queue, so alerts are shown from there and not from the
    // background queue.
    alerts_.show(title, text);
}

}  // namespace quillery::helper
