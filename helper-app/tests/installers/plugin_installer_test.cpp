/*
 * Runs the Premiere plugin installer in a made-up home and checks what it logs, opens, alerts,
 * starts and leaves on disk. Most of this is a table: a case prepares the world, perform runs the
 * installer in an isolated child, and the parent compares the Outcome. The child shares no memory
 * with the parent, so results travel through files: the log, the list of tools, the marker and a
 * JSON file. Further tests cover Linux, a failing copy, the free main queue and runProcess.
 */
#include "helper-app/Sources/installers/plugin_installer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "helper-app/tests/installers/installer_world.h"
#include "helper-app/tests/installers/isolated_child.h"
#include "helper-app/tests/installers/recording_doubles.h"
#include "platform/files/atomic_file.h"
#include "platform/mainqueue/virtual_main_queue.h"
#include "platform/process/run_process.h"

namespace quillery::helper {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using testing::InstallerWorld;

constexpr const char* P = "PluginInstaller: ";
const std::string kCreativeCloud = "Adobe Creative Cloud";
const std::string kPremiere = "Adobe Premiere Pro";
// The only log line of a run that goes straight through. It names v1.9.5, so it fits only cases
// whose package has that version.
const std::vector<std::string> kHandOver = {std::string(P) +
                                            "opened staged Quillery.ccx v1.9.5 via CCXProcess"};

// Resolved on each call, since each world has a home of its own. The plain macOS table will do,
// because this place is relative to the home and re-rooting leaves it alone.
fs::path externalFolder() {
    return EditorPlaces::inHome(EditorPlaces::forMacOS().uxpExternalPlugins);
}

// A package in the bundle whose "manifest.json" holds `manifest`, packed by the real zip.
void bundlePackage(InstallerWorld& world, const std::string& manifest) {
    const auto source = world.home() / "package/manifest.json";
    InstallerWorld::write(source, manifest);
    fs::create_directories(world.resources());
    // The option -j drops the folder, so manifest.json lies at the package's top level. On a
    // second call zip replaces that entry in the existing package, which lets a case call standard
    // first and then swap the manifest.
    platform::runProcess(
        "/usr/bin/zip",
        {"-q", "-j", "-X", (world.resources() / "Quillery.ccx").string(), source.string()});
}

// Creative Cloud installed, the package at 1.9.5: the usual starting point.
void standard(InstallerWorld& world) {
    // An empty file is enough: writing it creates the application's folder.
    InstallerWorld::write(*world.places().creativeCloudApplication / "Contents/Info.plist", "");
    bundlePackage(world, R"({"id": "846a747c", "version": "1.9.5"})");
}

// The name has the form id_version, as in 846a747c_1.9.5. The version has to come from there,
// because the manifest written here is empty.
void installedCopy(const std::string& name) {
    InstallerWorld::write(externalFolder() / name / "manifest.json", "{}");
}

// Writes the text as given, spaces and line end included, so a case can check that reading trims
// it.
void marker(const std::string& text) {
    InstallerWorld::write(installers::supportFolder() / "plugin-installed-version", text);
}

// Removes the legacy copies as Adobe's agent would, and says so.
void standInAgent(InstallerWorld& world) {
    // The star stands outside the quotes so that the shell expands it to any legacy version. The
    // spaces around the message show that the installer trims the output before logging it. This
    // script does not add itself to the tools started.
    InstallerWorld::write(*world.places().unifiedPluginInstallerAgent,
                          "#!/bin/sh\nrm -rf '" + externalFolder().string() +
                              "'/com.quillery.premierepro_*\necho '  Removed Quillery  '\n",
                          true);
}

// Runs the main queue until the installer's run has ended: its programs included.
void runToTheEnd(platform::VirtualMainQueue& queue, PluginInstaller& installer) {
    // The queue going idle does not mean the run is over, as a program may still be working in the
    // background. Its end brings new work for the queue, which may start the next program, so both
    // are repeated until no program is awaited.
    queue.runUntilIdle();
    while (installer.waitingForProgram()) {
        installer.waitForPrograms();
        queue.runUntilIdle();
    }
}

// What the parent knows after a run. Empty lines mean that the child could not be isolated; the
// marker reads "<missing>" when there is no such file.
struct Outcome {
    std::vector<std::string> lines, alerts, opened, tools;
    std::string marker;
    bool staged = false;
};

struct Case {
    // Also serves as the test's name, and the test picks two cases by it to move the bundle, so
    // renaming those changes what they do.
    const char* name;
    std::function<void(InstallerWorld&)> setup;
    std::vector<std::string> running;  // command lines of stand-in processes
    std::vector<std::string> lines;    // "{agent}" stands for the agent's place
    std::vector<std::string> alerts;
    std::vector<std::string> opened;  // "staged" or "Creative Cloud"
    std::vector<std::string> tools;
    std::string marker;  // after the run
};

// Runs the installer in an isolated child: pgrep there sees only the stand-in processes.
// `meanwhile` runs just after the run is queued, before the main queue runs.
Outcome perform(
    InstallerWorld& world, const std::vector<std::string>& running,
    const std::function<void(platform::MainQueue&)>& meanwhile = [](platform::MainQueue&) {}) {
    // Lies in the home, which the child sees too: its mounts are its own, but the files are the
    // same.
    const auto outcomeFile = world.home() / "outcome.json";
    const int status = testing::runIsolated([&] {
        // Must happen inside the child, as pgrep there sees only processes of the child's own
        // table. They end together with that table.
        for (const auto& commandLine : running) {
            InstallerWorld::startProcessNamed(commandLine);
        }
        LogRotator log("helper.log");
        platform::VirtualMainQueue queue;
        testing::RecordingOpener opener;
        testing::RecordingAlerts alerts;
        PluginInstaller installer({log, world.places(), world.bundle(), {}}, queue, opener, alerts);
        installer.run();
        meanwhile(queue);
        runToTheEnd(queue, installer);
        log.sync();
        nlohmann::json opened = nlohmann::json::array();
        for (const auto& url : opener.opened) {
            // Addresses contain the temporary home, so the two expected ones are shortened to
            // fixed words. The space is looked for as %20 because addresses are escaped. Any other
            // address is kept whole and so shows up in the failure message.
            opened.push_back(url.find("Creative%20Cloud.app") != std::string::npos
                                 ? "Creative Cloud"
                             : url.ends_with("/Quillery/Quillery.ccx") ? "staged"
                                                                       : url);
        }
        // Only what the doubles recorded needs saving; the log, the tools and the marker are
        // already on disk.
        platform::writeFileAtomically(
            outcomeFile, nlohmann::json{{"alerts", alerts.titles}, {"opened", opened}}.dump());
        return 0;
    });
    if (status == testing::kNotIsolated) {
        // An empty Outcome tells the caller to skip the test.
        return {};
    }
    EXPECT_EQ(status, 0);
    const auto recorded = nlohmann::json::parse(InstallerWorld::read(outcomeFile));
    // Filled by position: the first four fields have the same type, so a swapped pair would still
    // compile.
    return {world.logLines(),
            recorded["alerts"].get<std::vector<std::string>>(),
            recorded["opened"].get<std::vector<std::string>>(),
            world.toolsStarted(),
            InstallerWorld::read(installers::supportFolder() / "plugin-installed-version"),
            fs::exists(installers::supportFolder() / "Quillery.ccx")};
}

const std::vector<std::string> kAllTools = {"unzip", "pgrep", "pgrep", "xattr"};
const char* kNewId = "Quillery has a new plugin ID";
const char* kInstalling = "Installing Quillery";

// The tools of a case tell how far its run got: none means it stopped before the package was
// opened, unzip alone that it stopped at the version checks or the disk image, and one or two
// pgrep that a running or missing program ended it.
std::vector<Case> cases() {
    const std::vector<std::string> usual = {kCreativeCloud};
    return {
        {"no payload",
         [](auto&) {},
         usual,
         {std::string(P) + "no bundled Quillery.ccx \u2014 skip (dev build?)"},
         {},
         {},
         {},
         "<missing>"},
        {"no Adobe software",
         [](auto& w) { bundlePackage(w, R"({"version": "1.9.5"})"); },
         usual,
         {std::string(P) + "no Creative Cloud or Premiere on this Mac \u2014 skip"},
         {},
         {},
         {},
         "<missing>"},
        {"a Premiere folder in Applications counts as Adobe",
         [](auto& w) {
             bundlePackage(w, R"({"version": "1.9.5"})");
             // Creative Cloud's application is left out here, so this folder alone has to satisfy
             // the Adobe check.
             fs::create_directories(*w.places().applicationsFolder / "Adobe Premiere Pro 2025");
         },
         usual,
         kHandOver,
         {kInstalling},
         {"staged"},
         kAllTools,
         "1.9.5"},
        {"manifest without a text version",
         [](auto& w) {
             standard(w);
             // The version is a JSON number here, not text, and is refused instead of being
             // converted.
             bundlePackage(w, R"({"version": 195})");
         },
         usual,
         {std::string(P) + "could not read .ccx manifest version \u2014 skip"},
         {},
         {},
         {"unzip"},
         "<missing>"},
        {"package that is not a zip",
         [](auto& w) {
             standard(w);
             // Overwrites the good package from standard; unzip is still started and therefore
             // listed, but yields no manifest.
             InstallerWorld::write(w.resources() / "Quillery.ccx", "not a zip");
         },
         usual,
         {std::string(P) + "could not read .ccx manifest version \u2014 skip"},
         {},
         {},
         {"unzip"},
         "<missing>"},
        {"current: one line and no process but unzip",
         [](auto& w) {
             standard(w);
             installedCopy("846a747c_1.9.5");
             // Folder and marker agree on 1.9.5 once the marker is trimmed. The case expects the
             // marker back with its spaces, which shows that a current plugin causes no write.
             marker(" 1.9.5\n");
         },
         usual,
         {std::string(P) + "plugin current (v1.9.5) \u2014 skip"},
         {},
         {},
         {"unzip"},
         " 1.9.5\n"},
        {"newer copy installed",
         [](auto& w) {
             standard(w);
             // There is no marker, so the folder's name alone stops the run: 2.0.0 is at least
             // 1.9.5.
             installedCopy("846a747c_2.0.0");
         },
         usual,
         {std::string(P) +
          "v2.0.0 already installed (newer than bundled v1.9.5, Exchange?) \u2014 skip"},
         {},
         {},
         {"unzip"},
         "<missing>"},
        {"the same version written differently stops too",
         [](auto& w) {
             standard(w);
             bundlePackage(w, R"({"version": "1.2"})");
             // As text 1.2.0 and 1.2 differ, but as versions each is at least the other, so the
             // copy stops the run and is logged with the wording for a newer one.
             installedCopy("846a747c_1.2.0");
         },
         usual,
         {std::string(P) +
          "v1.2.0 already installed (newer than bundled v1.2, Exchange?) \u2014 skip"},
         {},
         {},
         {"unzip"},
         "<missing>"},
        {"an older copy does not stop the run",
         [](auto& w) {
             standard(w);
             // 1.9.4 is below 1.9.5, so the run goes on as if nothing were installed.
             installedCopy("846a747c_1.9.4");
         },
         usual,
         kHandOver,
         {kInstalling},
         {"staged"},
         kAllTools,
         "1.9.5"},
        {"self-heal: marker without the installed folder",
         [](auto& w) {
             standard(w);
             // The marker alone is not believed: without a matching folder the plugin counts as
             // gone and is handed over again.
             marker("1.9.5");
         },
         usual,
         {std::string(P) +
              "marker says v1.9.5 but External/ absent \u2014 self-heal, re-triggering install",
          kHandOver[0]},
         {kInstalling},
         {"staged"},
         kAllTools,
         "1.9.5"},
        {"installed without a marker hands over again without a self-heal line",
         [](auto& w) {
             standard(w);
             // A copy with exactly the bundled version is not taken for a newer one, and without a
             // marker it is not taken for current either.
             installedCopy("846a747c_1.9.5");
         },
         usual,
         kHandOver,
         {kInstalling},
         {"staged"},
         kAllTools,
         "1.9.5"},
        {"running from the disk image",
         [](auto&) {},
         usual,
         {std::string(P) + "running from DMG \u2014 abort install, prompt"},
         {"Move Quillery Helper to Applications first"},
         {},
         {"unzip"},
         "<missing>"},
        {"translocated",
         [](auto&) {},
         usual,
         {std::string(P) + "app is translocated \u2014 proceeding (Finder-drag avoids this)",
          kHandOver[0]},
         {kInstalling},
         {"staged"},
         kAllTools,
         "1.9.5"},
        {"Creative Cloud not running",
         standard,
         {},
         {std::string(P) + "Creative Cloud not running \u2014 launching it, prompt"},
         {"Creative Cloud is starting"},
         {"Creative Cloud"},
         {"unzip", "pgrep"},
         "<missing>"},
        {"Premiere running",
         standard,
         {kCreativeCloud, kPremiere + " 2025"},
         {std::string(P) + "Premiere running \u2014 abort install, prompt"},
         {"Quit Premiere first"},
         {},
         {"unzip", "pgrep", "pgrep"},
         "<missing>"},
        {"legacy copy removed by the agent",
         [](auto& w) {
             standard(w);
             installedCopy("com.quillery.premierepro_1.0.0");
             // The agent really deletes the folder, so the line "legacy plugin removed" rests on
             // the disk and not just on the agent's answer.
             standInAgent(w);
         },
         usual,
         {std::string(P) + "legacy plugin present (1.0.0) \u2014 removing via UPIA",
          std::string(P) + "UPIA --remove Quillery \u2192 Removed Quillery",
          std::string(P) + "legacy plugin removed", kHandOver[0]},
         {kInstalling},
         {"staged"},
         kAllTools,
         "1.9.5"},
        {"legacy copy and no agent",
         [](auto& w) {
             standard(w);
             // Without an agent the copy stays. That adds an alert about the new ID, but the
             // hand-over still follows.
             installedCopy("com.quillery.premierepro_1.0.0");
         },
         usual,
         {std::string(P) + "legacy plugin present (1.0.0) \u2014 removing via UPIA",
          std::string(P) + "UPIA not found at {agent}",
          std::string(P) + "legacy plugin still present \u2014 asking the user", kHandOver[0]},
         {kNewId, kInstalling},
         {"staged"},
         kAllTools,
         "1.9.5"},
        {"legacy copy beside the current id is not removed by name",
         [](auto& w) {
             standard(w);
             installedCopy("com.quillery.premierepro_1.0.0");
             installedCopy("846a747c_1.9.0");
             // The agent is in place and would delete the legacy copy if started. That the copy is
             // still reported as present shows it was not called.
             standInAgent(w);
         },
         usual,
         {std::string(P) + "legacy plugin present (1.0.0) \u2014 removing via UPIA",
          std::string(P) + "a 846a747c copy is already installed \u2014 not removing by name "
                           "(ambiguous); asking "
                           "the user",
          std::string(P) + "legacy plugin still present \u2014 asking the user", kHandOver[0]},
         {kNewId, kInstalling},
         {"staged"},
         kAllTools,
         "1.9.5"},
    };
}

// GoogleTest finds this by argument type, so it has to stay in the namespace of Case. Failures
// then show the case's name instead of its raw bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class PluginInstallerCases : public ::testing::TestWithParam<Case> {};

TEST_P(PluginInstallerCases, LogsActsAndMarksAsExpected) {
    const auto& c = GetParam();
    InstallerWorld world;
    const std::string name = c.name;
    // Both cases have an empty setup; the move and the standard world are made here instead.
    if (name == "running from the disk image" || name == "translocated") {
        // The same bundle, seen at a disk image's or a translocated place.
        const auto moved = name == "translocated"
                               ? world.home() / "private/var/folders/x/AppTranslocation/ABC"
                               : fs::path(*world.places().diskImagePrefix) / "Quillery";
        world.moveBundleInto(moved);
        standard(world);
    }
    c.setup(world);
    const auto outcome = perform(world, c.running);
    // Each case in the table expects at least one log line, so none at all stands for a child that
    // was not isolated.
    if (outcome.lines.empty()) {
        GTEST_SKIP() << "namespaces are not allowed here";
    }
    auto lines = c.lines;
    for (auto& line : lines) {
        if (auto at = line.find("{agent}"); at != std::string::npos) {
            // The agent's place lies under the world's temporary root, unknown when the table is
            // built, so it is filled in here; 7 is the length of "{agent}".
            line.replace(at, 7, world.places().unifiedPluginInstallerAgent->string());
        }
    }
    EXPECT_THAT(outcome.lines, ElementsAreArray(lines));
    EXPECT_THAT(outcome.alerts, ElementsAreArray(c.alerts));
    EXPECT_THAT(outcome.opened, ElementsAreArray(c.opened));
    EXPECT_THAT(outcome.tools, ElementsAreArray(c.tools));
    EXPECT_EQ(outcome.marker, c.marker);
    // The package must lie in the support folder exactly when it was the last thing opened.
    // Launching Creative Cloud also opens something but stages nothing.
    EXPECT_EQ(outcome.staged, !c.opened.empty() && c.opened.back() == "staged");
}

// Test names may hold only letters, digits and underscores, so "no payload" becomes no_payload.
// Two cases must not end up with the same name after that.
INSTANTIATE_TEST_SUITE_P(Table, PluginInstallerCases, ::testing::ValuesIn(cases()),
                         testing::caseName<::testing::TestParamInfo<Case>>);

TEST(PluginInstaller, StopsAtTheAdobeCheckOnLinux) {
    InstallerWorld world(EditorPlaces::forLinux());
    bundlePackage(world, R"({"version": "1.9.5"})");
    // Creative Cloud's process is running, yet the Linux table has no place for it, so the run
    // ends before unzip is started.
    const auto outcome = perform(world, {kCreativeCloud});
    if (outcome.lines.empty()) {
        GTEST_SKIP() << "namespaces are not allowed here";
    }
    EXPECT_THAT(
        outcome.lines,
        ElementsAreArray({std::string(P) + "no Creative Cloud or Premiere on Linux \u2014 skip"}));
    EXPECT_TRUE(outcome.tools.empty());
}

// The copy into the support folder fails for real: the folder is a read-only mount.
TEST(PluginInstaller, AFailingCopyIsOneContainedErrorLineAndNoMarker) {
    InstallerWorld world;
    standard(world);
    // A bind mount needs an existing folder, so it is made before the child starts.
    fs::create_directories(installers::supportFolder());
    const auto support = installers::supportFolder().string();
    const auto outcomeFile = world.home() / "lines";
    const int status = testing::runIsolated([&] {
        InstallerWorld::startProcessNamed(kCreativeCloud);
        if (!testing::makeReadOnly(support.c_str())) {
            return testing::kNotIsolated;
        }
        LogRotator log("helper.log");
        platform::VirtualMainQueue queue;
        testing::RecordingOpener opener;
        testing::RecordingAlerts alerts;
        PluginInstaller installer({log, world.places(), world.bundle(), {}}, queue, opener, alerts);
        installer.perform();
        runToTheEnd(queue, installer);
        log.sync();
        // The doubles live in the child only, so their verdict is passed on as its exit status: 0
        // when both stayed empty.
        return opener.opened.empty() && alerts.titles.empty() ? 0 : 1;
    });
    if (status == testing::kNotIsolated) {
        GTEST_SKIP() << "namespaces are not allowed here";
    }
    EXPECT_EQ(status, 0) << "nothing is opened and no alert is shown";
    const auto lines = world.logLines();
    // Ends the test on any other count, since the checks below index the first line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], ::testing::StartsWith(std::string(P) + "contained error \u2014 "));
    EXPECT_THAT(lines[0], ::testing::HasSubstr("Read-only file system"));
    EXPECT_THAT(lines[0], ::testing::EndsWith("; skip"));
    EXPECT_FALSE(fs::exists(installers::supportFolder() / "plugin-installed-version"));
}

// unzip waits (10 s at most) until the main queue has run a task posted after the install began,
// then notes its end. Were the program run on the main queue, the task would run after it.
TEST(PluginInstaller, TheMainQueueRunsOtherWorkWhileItsProgramsRunAndTheStepsKeepTheirOrder) {
    InstallerWorld world;
    standard(world);
    const auto gate = world.home() / "gate";
    const auto events = world.home() / "events";
    // Takes the place of the world's own wrapper, so it has to note its start itself. It gives up
    // after 100 waits of 0.1 s, so a blocked main queue shows as a wrong order of events and not
    // as a hang. The real unzip's status is passed on for the installer to see.
    InstallerWorld::write(*world.places().unzip,
                          "#!/bin/sh\necho unzip >> '" + (world.home() / "tools-started").string() +
                              "'\ni=0\nwhile [ ! -e '" + gate.string() +
                              "' ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done\n"
                              "/usr/bin/unzip \"$@\"; status=$?\necho 'unzip ended' >> '" +
                              events.string() + "'\nexit $status\n",
                          true);
    const auto outcome = perform(world, {kCreativeCloud}, [&](platform::MainQueue& queue) {
        queue.post([&] {
            // The event is written before the gate opens, so "unzip ended" cannot come first while
            // the queue is free.
            std::ofstream(events, std::ios::app) << "main queue task\n";
            InstallerWorld::write(gate, "");
        });
    });
    if (outcome.lines.empty()) {
        GTEST_SKIP() << "namespaces are not allowed here";
    }
    EXPECT_EQ(InstallerWorld::read(events), "main queue task\nunzip ended\n");
    EXPECT_THAT(outcome.tools, ElementsAreArray(kAllTools));
    EXPECT_THAT(outcome.lines, ElementsAreArray(kHandOver));
    EXPECT_THAT(outcome.alerts, ElementsAreArray({kInstalling}));
    EXPECT_THAT(outcome.opened, ElementsAreArray({"staged"}));
    EXPECT_EQ(outcome.marker, "1.9.5");
}

}  // namespace
}  // namespace quillery::helper

namespace quillery::helper {
namespace {

// The tools are run for real: standard error is drained, so a chatty tool cannot block.
TEST(PluginInstaller, RunsToolsForTheirOutputOnly) {
    InstallerWorld world;
    LogRotator log("helper.log");
    platform::VirtualMainQueue queue;
    testing::RecordingOpener opener;
    testing::RecordingAlerts alerts;
    PluginInstaller installer({log, world.places(), world.bundle(), {}}, queue, opener, alerts);
    // 300000 bytes are more than a pipe holds by default, so the tool would block if nobody read
    // its standard error. The exit status of 3 does not turn the output into a failure.
    EXPECT_EQ(
        installer.runProcess("/bin/sh", {"-c", "head -c 300000 /dev/zero >&2; echo out; exit 3"}),
        "out\n");
    EXPECT_EQ(installer.runProcess("/bin/sh", {"-c", "printf '\\377'"}), std::nullopt)
        << "not UTF-8";
    // A program that cannot be started gives no value, which differs from an empty output.
    EXPECT_EQ(installer.runProcess(world.home() / "no-such-tool", {}), std::nullopt);
    world.places().pgrep = world.home() / "no-such-pgrep";
    EXPECT_FALSE(installer.processRunning("installer_tests"));
}

}  // namespace
}  // namespace quillery::helper
