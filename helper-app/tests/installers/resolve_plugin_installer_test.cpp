/*
 * Runs the plug-in installer against a world of test folders and compares its log lines, its
 * version marker and the installed files with what each situation should give. The table cases
 * start it with run() and wait for it in this process. The cases that need a changed mount call
 * perform() in an isolated child, and the parent then reads the log and folders the child left
 * behind. In both, the log is synced before anything reads it, and a skipped or failed
 * installation must leave the marker and the earlier copy as they were.
 */
#include "helper-app/Sources/installers/resolve_plugin_installer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include "helper-app/tests/installers/installer_world.h"
#include "helper-app/tests/installers/isolated_child.h"
#include "helper-app/tests/installers/resolve_payloads.h"

namespace quillery::helper {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using testing::InstallerWorld;

const std::string P = "ResolvePluginInstaller: ";

// The staging folder is a hidden sibling of the installed one, so a mount placed over root()
// covers both, which the read-only and the small file system tests below rely on.
struct World : InstallerWorld {
    using InstallerWorld::InstallerWorld;
    // Dereferences the plug-ins root without a check, so it, installed() and staging() may be used
    // only with places that have one. The Linux test keeps to support() for its own checks.
    fs::path root() { return *places().resolvePluginsRoot; }
    fs::path installed() { return root() / "com.reelwick.quillery"; }
    fs::path staging() { return root() / ".com.reelwick.quillery.staging"; }
    fs::path marker() { return support() / "resolve-plugin-installed-version"; }
    // The line contains the world's own path, so it cannot stand in the table, which is built
    // before any world exists. The table holds a placeholder that the test swaps for this.
    std::string installedLine(const std::string& version) {
        return P + "installed v" + version + " into " + installed().string() +
               " (restart DaVinci Resolve once if its Workspace \u203a Workflow Integrations menu "
               "has no Quillery entry)";
    }
};

struct Case {
    const char* name;
    std::function<void(World&)> setup;
    bool switchOn;
    bool resolveInstalled;
    std::vector<std::string> lines;  // "{installed 1.4.0}" stands for the installation line
    // Compared byte for byte, with "<missing>" for an absent file. An installation writes "1.4.0"
    // without a line end, so "1.4.0\n" in the "current" case also proves that the marker was not
    // written again.
    std::string marker;
    std::string installedMain;  // "main.js" of the installed plug-in afterwards
};

// Resolve's module and the bundle's plug-in at 1.4.0.
void standard(World& world) {
    testing::resolveSdk(world);
    testing::bundleResolvePlugin(world, testing::versionElement("1.4.0"));
}

// Leaves the marker alone, so a case that wants one writes it itself. The module's text differs
// from the "native module" checked after an installation, which shows whether the module was
// replaced along with main.js.
void installedCopy(World& world, const std::string& version, bool withModule = true) {
    InstallerWorld::write(world.installed() / "main.js",
                          "// main " + testing::versionElement(version) + "\n");
    if (withModule) {
        InstallerWorld::write(world.installed() / "WorkflowIntegration.node", "old module");
    }
}

// Whole contents of main.js, version included, so that comparing one file tells which copy is in
// place.
const std::string kNewMain = "// main " + testing::versionElement("1.4.0") + "\n";
const std::string kOldMain = "// main " + testing::versionElement("1.3.0") + "\n";

std::vector<Case> cases() {
    return {
        {"switch unset",
         standard,
         false,
         true,
         {P + "off (QuilleryResolvePlugin not set) \u2014 skip"},
         "<missing>",
         "<missing>"},
        {"no payload",
         [](World& w) { testing::resolveSdk(w); },
         true,
         true,
         {P + "no bundled resolve-plugin \u2014 skip (dev build?)"},
         "<missing>",
         "<missing>"},
        {"Resolve not installed",
         standard,
         true,
         false,
         {P + "DaVinci Resolve not installed \u2014 skip"},
         "<missing>",
         "<missing>"},
        {"manifest without a version",
         [](World& w) {
             // The payload is bundled a second time over the standard one, now with a version of
             // blanks only. That must count as unreadable rather than as a version to install or
             // to write to the marker.
             standard(w);
             testing::bundleResolvePlugin(w, "<Version>  </Version>");
         },
         true,
         true,
         {P + "could not read the bundled manifest.xml version \u2014 skip"},
         "<missing>",
         "<missing>"},
        {"fresh install", standard, true, true, {"{installed 1.4.0}"}, "1.4.0", kNewMain},
        {"current",
         [](World& w) {
             standard(w);
             installedCopy(w, "1.4.0");
             // The line end must not make the marker differ from the bundled 1.4.0, or the plug-in
             // would be installed again at each run.
             InstallerWorld::write(w.marker(), "1.4.0\n");
         },
         true,
         true,
         {P + "plugin current (v1.4.0) \u2014 skip"},
         "1.4.0\n",
         kNewMain},
        {"main.js without the module counts as not installed",
         [](World& w) {
             standard(w);
             // The marker and main.js both say 1.4.0, and only the module is absent. The version
             // alone would give "plugin current", so this case fails if the installer stops
             // looking for the module.
             installedCopy(w, "1.4.0", false);
             InstallerWorld::write(w.marker(), "1.4.0");
         },
         true,
         true,
         {P + "marker says v1.4.0 but the plugin folder is gone \u2014 self-heal, reinstalling",
          "{installed 1.4.0}"},
         "1.4.0",
         kNewMain},
        {"older copy with its marker is updated without a line",
         [](World& w) {
             standard(w);
             installedCopy(w, "1.3.0");
             // Marker 1.3.0 against bundled 1.4.0 is an ordinary update, so the self-heal line
             // must not appear before the installation line.
             InstallerWorld::write(w.marker(), "1.3.0");
         },
         true,
         true,
         {"{installed 1.4.0}"},
         "1.4.0",
         kNewMain},
        {"SDK module missing",
         [](World& w) {
             // Leaves out resolveSdk(), so the payload is there but the module is not. The
             // installer has to find that out before it touches the old copy, which must still be
             // 1.3.0 afterwards, with no marker written.
             testing::bundleResolvePlugin(w, testing::versionElement("1.4.0"));
             installedCopy(w, "1.3.0");
         },
         true,
         true,
         {P + "WorkflowIntegration.node not found in Resolve's SDK ({sdk}) \u2014 skip; Resolve "
              "Studio 18.5 or later ships it"},
         "<missing>",
         kOldMain},
        {"leftover staging folder is rebuilt",
         [](World& w) {
             standard(w);
             // A truncated main.js and an extra file, as an interrupted run could leave them. The
             // truncated text must not reach the installed folder, and the staging folder must be
             // gone at the end.
             InstallerWorld::write(w.staging() / "main.js", "half a copy");
             InstallerWorld::write(w.staging() / "stray.js", "from a run that died");
         },
         true,
         true,
         {"{installed 1.4.0}"},
         "1.4.0",
         kNewMain},
    };
}

class ResolvePluginInstallerCases : public ::testing::TestWithParam<Case> {};

TEST_P(ResolvePluginInstallerCases, LogsInstallsAndMarksAsExpected) {
    const auto& c = GetParam();
    World world;
    c.setup(world);
    {
        // The inner scope ends the installer and the log before the checks below. The installer's
        // callbacks refer to the test's case, which outlives them.
        LogRotator log("helper.log");
        ResolvePluginInstaller installer(
            {log, world.places(), world.bundle(), {}}, [&] { return c.switchOn; },
            [&] { return c.resolveInstalled; });
        installer.run();
        // The order matters: run() may return before the work is done, so the test waits first and
        // then syncs the log, or the last lines could be missing from the comparison.
        installer.waitUntilDone();
        log.sync();
    }
    auto lines = c.lines;
    // Works on a copy, because the original placeholders are needed again below to tell which
    // cases installed something.
    for (auto& line : lines) {
        if (line == "{installed 1.4.0}") {
            line = world.installedLine("1.4.0");
        } else if (auto at = line.find("{sdk}"); at != std::string::npos) {
            // Replaces the five characters of "{sdk}" inside the longer line, so "SDK ({sdk}) —
            // skip" keeps its brackets around the real path.
            line.replace(at, 5, world.places().resolveSdkNode->string());
        }
    }
    EXPECT_THAT(world.logLines(), ElementsAreArray(lines));
    EXPECT_EQ(InstallerWorld::read(world.marker()), c.marker);
    EXPECT_EQ(InstallerWorld::read(world.installed() / "main.js"), c.installedMain);
    // Looks in the untouched c.lines, since the copy no longer holds the placeholder. Only an
    // installation promises the module from Resolve's SDK and the nested assets folder.
    if (std::find(c.lines.begin(), c.lines.end(), "{installed 1.4.0}") != c.lines.end()) {
        EXPECT_EQ(InstallerWorld::read(world.installed() / "WorkflowIntegration.node"),
                  "native module");
        EXPECT_EQ(InstallerWorld::read(world.installed() / "assets/panel.html"),
                  "<p>Quillery</p>\n");
    }
    // Holds for each case in the table, skipped or installed: no run may leave a staging folder
    // behind.
    EXPECT_FALSE(fs::exists(world.staging()));
    if (!c.switchOn) {
        EXPECT_FALSE(fs::exists(world.support())) << "nothing is touched";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ResolvePluginInstallerCases, ::testing::ValuesIn(cases()),
                         testing::caseName<::testing::TestParamInfo<Case>>);

// Both callbacks answer true, so neither the switch nor an absent Resolve can be the reason for
// the skip. The missing support folder shows that the installer stopped before writing a marker.
TEST(ResolvePluginInstaller, OnLinuxSaysWorkflowPluginsAreNotSupportedAfterItsSwitch) {
    World world(EditorPlaces::forLinux());
    testing::bundleResolvePlugin(world, testing::versionElement("1.4.0"));
    LogRotator log("helper.log");
    ResolvePluginInstaller installer(
        {log, world.places(), world.bundle(), {}}, [] { return true; }, [] { return true; });
    installer.run();
    installer.waitUntilDone();
    log.sync();
    EXPECT_THAT(world.logLines(),
                ElementsAreArray({P + "DaVinci Resolve does not support Workflow Integration "
                                      "plug-ins on Linux \u2014 skip"}));
    EXPECT_FALSE(fs::exists(world.support()));
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failure would print the bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// Runs the installer in an isolated child after `fault` has changed its mounts; `after` checks
// what only the child can see.
int performIsolated(
    World& world, const std::function<bool()>& fault,
    const std::function<bool()>& after = [] { return true; }) {
    // The child's result carries three outcomes: kNotIsolated when the fault could not be set up,
    // which the tests turn into a skip, 0 when `after` holds, and 1 when it does not. Log lines
    // and the marker are checked by the parent.
    return testing::runIsolated([&] {
        if (!fault()) {
            return testing::kNotIsolated;
        }
        LogRotator log("helper.log");
        ResolvePluginInstaller installer(
            {log, world.places(), world.bundle(), {}}, [] { return true; }, [] { return true; });
        installer.perform();
        log.sync();
        return after() ? 0 : 1;
    });
}

TEST(ResolvePluginInstaller, AnUnwritablePluginFolderIsOneLineAndNoChange) {
    World world;
    standard(world);
    // An older copy without a marker makes an installation due, so the run gets as far as the
    // folder's write check. It also creates the root that is then made read-only.
    installedCopy(world, "1.3.0");
    const auto root = world.root().string();
    const int status = performIsolated(world, [&] { return testing::makeReadOnly(root.c_str()); });
    if (status == testing::kNotIsolated) {
        GTEST_SKIP() << "namespaces are not allowed here";
    }
    EXPECT_EQ(status, 0);
    EXPECT_THAT(world.logLines(),
                ElementsAreArray({P + root +
                                  " is not writable by this user \u2014 skip (an admin install is "
                                  "not done yet; see the support runbook)"}));
    EXPECT_EQ(InstallerWorld::read(world.installed() / "main.js"), kOldMain);
    EXPECT_FALSE(fs::exists(world.marker()));
}

// The plug-in folder is a small file system that the new copy does not fit into.
TEST(ResolvePluginInstaller, AFailingCopyKeepsThePreviousPlugInAndWritesNoMarker) {
    World world;
    testing::bundleResolvePlugin(world, testing::versionElement("1.4.0"));
    // The module is 256 KiB and the file system below holds 64 KiB, so the copy has to fail
    // partway for lack of room, while the small old copy still fits.
    testing::resolveSdk(world, std::string(size_t{256} * 1024, 'x'));
    // The mount point has to exist before the child mounts over it.
    fs::create_directories(world.root());
    const auto root = world.root().string();
    const int status = performIsolated(
        world,
        [&] {
            if (::mount("tmpfs", root.c_str(), "tmpfs", 0, "size=64k") != 0) {
                return false;
            }
            // Written after the mount, because a mount hides whatever lay in the folder before. An
            // old copy made earlier would be invisible to the installer.
            installedCopy(world, "1.3.0");
            return true;
        },
        [&] {
            // Both files are compared, so a half-replaced plug-in, such as the old main.js beside
            // a new module, fails as well.
            return InstallerWorld::read(world.installed() / "main.js") == kOldMain &&
                   InstallerWorld::read(world.installed() / "WorkflowIntegration.node") ==
                       "old module";
        });
    if (status == testing::kNotIsolated) {
        GTEST_SKIP() << "namespaces are not allowed here";
    }
    EXPECT_EQ(status, 0) << "the previous plug-in is still in place";
    const auto lines = world.logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], ::testing::StartsWith(P + "install failed: "));
    EXPECT_THAT(lines[0], ::testing::HasSubstr("cannot copy"));
    // The marker lies in the support folder, outside the small file system, so the parent can look
    // for it.
    EXPECT_FALSE(fs::exists(world.marker()));
}

// A folder that cannot be removed, for real: a read-only mount in it. In what an earlier run left
// in the staging place it stops the installation (a copy onto it would merge two versions); in
// the old plug-in, swapped out, it is said once and the new plug-in is in place all the same.
TEST(ResolvePluginInstaller, AFolderThatCannotBeRemovedIsSaidOnce) {
    struct Fault {
        const char* name;
        // A pointer to a member function, because the path depends on a world that is made anew
        // for each fault.
        fs::path (World::*folder)();
        std::function<std::vector<std::string>(World&)> lines;  // how each line starts
        std::string installedMain;
    };
    const Fault faults[] = {
        {"a stale staging folder", &World::staging,
         [](World&) { return std::vector<std::string>{P + "install failed: "}; }, kOldMain},
        {"the old plug-in", &World::installed,
         [](World& w) {
             // The lock was put into the installed folder, yet the line names the staging folder:
             // the swap has moved the old copy there, locked part included, before its removal
             // fails. The complaint comes before the installation line.
             return std::vector<std::string>{
                 P + "could not remove the earlier version from " + w.staging().string() +
                     ": Read-only file system \u2014 the next installation clears it",
                 w.installedLine("1.4.0")};
         },
         kNewMain},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        World world;
        standard(world);
        installedCopy(world, "1.3.0");
        const auto locked = ((world.*fault.folder)() / "locked").string();
        // Creates the folder as well as a file in it, so there is something to mount over.
        InstallerWorld::write(fs::path(locked) / "old.js", "old");
        const int status =
            performIsolated(world, [&] { return testing::makeReadOnly(locked.c_str()); });
        if (status == testing::kNotIsolated) {
            GTEST_SKIP() << "namespaces are not allowed here";
        }
        EXPECT_EQ(status, 0);
        const auto lines = world.logLines();
        const auto starts = fault.lines(world);
        // Stops here on a mismatch, since the loop indexes both lists and lines[0] is read after
        // it.
        ASSERT_EQ(lines.size(), starts.size()) << ::testing::PrintToString(lines);
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_THAT(lines[i], ::testing::StartsWith(starts[i]));
        }
        EXPECT_THAT(lines[0], ::testing::HasSubstr("Read-only file system"));
        EXPECT_EQ(InstallerWorld::read(world.installed() / "main.js"), fault.installedMain);
        // The marker must exist exactly when the new copy is in place: absent after the blocked
        // staging folder, present after the swap, even though the old copy could not be removed.
        EXPECT_EQ(fs::exists(world.marker()), fault.installedMain == kNewMain);
    }
}

}  // namespace
}  // namespace quillery::helper
