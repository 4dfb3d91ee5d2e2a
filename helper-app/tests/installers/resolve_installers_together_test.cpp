/*
 * Exercises the Resolve plug-in and script installers over the same InstallerWorld tree. One test
 * starts both before waiting for either, 200 times, so their work can overlap; another records the
 * steps of a fresh install and compares them with each installer's kSteps. The two kill tests
 * build on that list: for each step they fork a child that kills itself there, check that the old
 * or the new payload is whole, then run the installer again and expect the new version with no
 * staging leftovers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "helper-app/Sources/installers/resolve_plugin_installer.h"
#include "helper-app/Sources/installers/resolve_script_installer.h"
#include "helper-app/tests/installers/installer_world.h"
#include "helper-app/tests/installers/isolated_child.h"
#include "helper-app/tests/installers/resolve_payloads.h"

namespace quillery::helper {
namespace {

namespace fs = std::filesystem;
using testing::InstallerWorld;

// Must equal byte for byte what bundleConnector() writes for 2.1.0 with its default body, because
// the tests compare whole files.
const std::string kNewScript = "CONNECTOR_VERSION = '2.1.0'\nprint('connector')\n";
const std::string kOldScript = "CONNECTOR_VERSION = '2.0.0'\n# the user's previous script\n";
// Built like the "main.js" of bundleResolvePlugin(), line breaks of the version element included,
// so an installed copy can be compared as a whole.
const std::string kNewMain = "// main " + testing::versionElement("1.4.0") + "\n";
const std::string kOldMain = "// main " + testing::versionElement("1.3.0") + "\n";

// Construction bundles both payloads and the SDK module, so a new World is ready for a fresh
// install; previousVersionsInstalled() turns the same tree into an update.
struct World : InstallerWorld {
    World() {
        testing::resolveSdk(*this);
        testing::bundleResolvePlugin(*this, testing::versionElement("1.4.0"));
        testing::bundleConnector(*this, "2.1.0");
    }
    fs::path pluginsRoot() { return *places().resolvePluginsRoot; }
    fs::path plugin() { return pluginsRoot() / "com.reelwick.quillery"; }
    fs::path scripts() { return EditorPlaces::inHome(places().fusionUtilityScripts); }
    fs::path script() { return scripts() / "Quillery.py"; }
    std::string pluginMarker() { return read(support() / "resolve-plugin-installed-version"); }
    std::string scriptMarker() { return read(support() / "resolve-connector-installed-version"); }

    // Names in `folder` other than `keep`: leftovers of staging or of atomic writes.
    static std::vector<std::string> othersIn(const fs::path& folder, const std::string& keep) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().filename() != keep) {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }

    // Older copies with matching markers, 1.3.0 against the bundled 1.4.0 and 2.0.0 against 2.1.0,
    // so both installers have work to do and a kill has something to lose.
    void previousVersionsInstalled() {
        write(plugin() / "main.js", kOldMain);
        write(plugin() / "WorkflowIntegration.node", "old module");
        write(support() / "resolve-plugin-installed-version", "1.3.0");
        write(script(), kOldScript);
        write(support() / "resolve-connector-installed-version", "2.0.0");
    }
};

using installers::InstallStep;
using StepReached = std::function<void(InstallStep)>;

// The default observer is an empty function, so an installer has to cope with one that cannot be
// called.
installers::InstallerEnvironment environment(World& world, LogRotator& log,
                                             StepReached stepReached = {}) {
    return {log, world.places(), world.bundle(), std::move(stepReached)};
}

TEST(ResolveInstallersTogether, BothFinishOnAFreshRootEveryTime) {
    for (int round = 0; round < 200; ++round) {
        World world;
        {
            // Declared before the installers, so it is destroyed after them when the block ends.
            LogRotator log("helper.log");
            ResolvePluginInstaller plugin(
                environment(world, log), [] { return true; }, [] { return true; });
            ResolveScriptInstaller script(environment(world, log), [] { return true; });
            // Both are started before either is waited for; waiting after each start would run
            // them one after the other and hide a clash over shared folders.
            plugin.run();
            script.run();
            plugin.waitUntilDone();
            script.waitUntilDone();
            log.sync();
        }
        // ASSERT stops at the first bad round, and the round number shows whether the failure came
        // at once or only after many repetitions.
        ASSERT_EQ(world.pluginMarker(), "1.4.0") << "round " << round;
        ASSERT_EQ(world.scriptMarker(), "2.1.0") << "round " << round;
        ASSERT_EQ(InstallerWorld::read(world.plugin() / "main.js"), kNewMain);
        ASSERT_EQ(InstallerWorld::read(world.script()), kNewScript);
        ASSERT_TRUE(World::othersIn(world.pluginsRoot(), "com.reelwick.quillery").empty());
        ASSERT_TRUE(World::othersIn(world.scripts(), "Quillery.py").empty());
        ASSERT_EQ(World::othersIn(world.support(), "").size(), 2u) << "the two markers only";
        // One line from each installer. Only the count is checked, as two overlapping runs can log
        // in either order.
        ASSERT_EQ(world.logLines().size(), 2u) << "round " << round;
    }
}

// A fresh install reaches every step in the listed order, so the kills below cover each one.
TEST(ResolveInstallersTogether, AFreshInstallReachesEveryListedStepInOrder) {
    World world;
    LogRotator log("helper.log");
    std::vector<InstallStep> plugin, script;
    // perform() needs no waitUntilDone(): the recorded steps and the markers are checked right
    // after it returns.
    ResolvePluginInstaller(
        environment(world, log, [&](InstallStep step) { plugin.push_back(step); }),
        [] { return true; }, [] { return true; })
        .perform();
    ResolveScriptInstaller(
        environment(world, log, [&](InstallStep step) { script.push_back(step); }),
        [] { return true; })
        .perform();
    EXPECT_THAT(plugin, ::testing::ElementsAreArray(ResolvePluginInstaller::kSteps));
    EXPECT_THAT(script, ::testing::ElementsAreArray(ResolveScriptInstaller::kSteps));
    EXPECT_EQ(world.pluginMarker(), "1.4.0");
    EXPECT_EQ(world.scriptMarker(), "2.1.0");
}

template <class Installer>
using MakeInstaller = std::function<Installer(LogRotator&, StepReached)>;

// Runs `perform` in a child that is killed as `step` begins. Returns whether it was killed.
template <class Installer>
bool killedAtStep(InstallStep step, MakeInstaller<Installer> make) {
    // A real process is needed because SIGKILL cannot be caught: no destructor or cleanup code
    // runs, just as in a crash, and the files stay as they were at that step.
    const pid_t child = ::fork();
    if (child == 0) {
        LogRotator log("helper.log");
        auto installer = make(log, [step](InstallStep reached) {
            if (reached == step) {
                ::kill(::getpid(), SIGKILL);
            }
        });
        // Gets past this call only if the step was never reached. The child then leaves through
        // _exit with 0, without running destructors of objects inherited from the parent, such as
        // the caller's World.
        installer.perform();
        log.sync();
        ::_exit(0);
    }
    // A child ended by a signal is reported as 128 plus its number, so SIGKILL (9) gives 137. An
    // ordinary exit with 0 yields false and fails the caller's expectation.
    return testing::exitStatusOf(child) == 128 + SIGKILL;
}

TEST(ResolveInstallersTogether, APluginInstallKilledAtAnyStepNeverLosesThePlugInAndConverges) {
    // Two layers: the outer call binds the world, and the inner one builds an installer for
    // whichever log and observer it is given. The child and the later run in the parent thus use
    // the same settings.
    const auto make = [](World& world) {
        return [&world](LogRotator& log, StepReached stepReached) {
            return ResolvePluginInstaller(
                environment(world, log, std::move(stepReached)), [] { return true; },
                [] { return true; });
        };
    };
    for (const auto step : ResolvePluginInstaller::kSteps) {
        // A new tree for each step, so one kill cannot influence the next.
        World world;
        world.previousVersionsInstalled();
        EXPECT_TRUE(killedAtStep<ResolvePluginInstaller>(step, make(world))) << stepName(step);
        const auto main = InstallerWorld::read(world.plugin() / "main.js");
        // Which of the two it is depends on whether the step comes before or after the swap; a
        // missing or half-written file matches neither.
        EXPECT_TRUE(main == kOldMain || main == kNewMain) << "after a kill at " << stepName(step);
        EXPECT_TRUE(fs::exists(world.plugin() / "WorkflowIntegration.node")) << stepName(step);

        // The second run works on the tree the killed child left, without an observer, and has to
        // complete the update from there.
        LogRotator log("helper.log");
        make(world)(log, {}).perform();
        EXPECT_EQ(InstallerWorld::read(world.plugin() / "main.js"), kNewMain) << stepName(step);
        EXPECT_EQ(InstallerWorld::read(world.plugin() / "WorkflowIntegration.node"),
                  "native module");
        EXPECT_EQ(world.pluginMarker(), "1.4.0") << stepName(step);
        // A staging folder abandoned by the killed run would show up here as another entry beside
        // the plug-in.
        EXPECT_TRUE(World::othersIn(world.pluginsRoot(), "com.reelwick.quillery").empty())
            << stepName(step);
    }
}

TEST(ResolveInstallersTogether, AScriptInstallKilledAtAnyStepNeverLosesTheScriptAndConverges) {
    const auto make = [](World& world) {
        return [&world](LogRotator& log, StepReached stepReached) {
            return ResolveScriptInstaller(environment(world, log, std::move(stepReached)),
                                          [] { return true; });
        };
    };
    for (const auto step : ResolveScriptInstaller::kSteps) {
        World world;
        world.previousVersionsInstalled();
        EXPECT_TRUE(killedAtStep<ResolveScriptInstaller>(step, make(world))) << stepName(step);
        // Same rule as for the plug-in: the whole old script or the whole new one, never a mixture
        // or a gap.
        const auto script = InstallerWorld::read(world.script());
        EXPECT_TRUE(script == kOldScript || script == kNewScript)
            << "after a kill at " << stepName(step);

        LogRotator log("helper.log");
        make(world)(log, {}).perform();
        EXPECT_EQ(InstallerWorld::read(world.script()), kNewScript) << stepName(step);
        EXPECT_EQ(world.scriptMarker(), "2.1.0") << stepName(step);
        EXPECT_TRUE(World::othersIn(world.scripts(), "Quillery.py").empty()) << stepName(step);
    }
}

}  // namespace
}  // namespace quillery::helper
