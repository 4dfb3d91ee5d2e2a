#include "helper-app/Sources/installers/resolve_script_installer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helper-app/tests/installers/installer_world.h"
#include "helper-app/tests/installers/isolated_child.h"
#include "helper-app/tests/installers/resolve_payloads.h"

namespace quillery::helper {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using testing::InstallerWorld;

const std::string P = "ResolveScriptInstaller: ";
const std::string kPayload = "CONNECTOR_VERSION = '2.1.0'\nprint('connector')\n";

struct World : InstallerWorld {
    using InstallerWorld::InstallerWorld;
    fs::path folder() { return EditorPlaces::inHome(places().fusionUtilityScripts); }
    fs::path script() { return folder() / "Quillery.py"; }
    fs::path marker() { return support() / "resolve-connector-installed-version"; }
    std::string installedLine(bool replaced) {
        return P + "installed v2.1.0 into " + script().string() +
               (replaced
                    ? " (replaced)"
                    : " (restart DaVinci Resolve once if its Workspace \u203a Scripts menu has "
                      "no Quillery entry)");
    }
};

struct Case {
    const char* name;
    std::function<void(World&)> setup;
    bool resolveInstalled;
    std::vector<std::string> lines;  // "{fresh}" and "{replaced}" stand for the installation lines
    std::string marker;
    std::string script;  // the installed script afterwards
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

void standard(World& world) {
    testing::bundleConnector(world, "2.1.0");
}

void installed(World& world, const std::string& script, const std::string& marker) {
    InstallerWorld::write(world.script(), script);
    if (marker != "<missing>") {
        InstallerWorld::write(world.marker(), marker);
    }
}

std::vector<Case> cases() {
    std::string oneByteChanged = kPayload;
    oneByteChanged[oneByteChanged.size() - 2] = ']';
    return {
        {"no payload",
         [](World&) {},
         true,
         {P + "no bundled Quillery.py \u2014 skip (dev build?)"},
         "<missing>",
         "<missing>"},
        {"Resolve not installed",
         standard,
         false,
         {P + "DaVinci Resolve not installed \u2014 skip"},
         "<missing>",
         "<missing>"},
        {"version left at 0.0.0",
         [](World& w) { testing::bundleConnector(w, "0.0.0"); },
         true,
         {P + "could not read CONNECTOR_VERSION from the bundled script \u2014 skip"},
         "<missing>",
         "<missing>"},
        {"version line written differently",
         [](World& w) {
             InstallerWorld::write(w.resources() / "resolve-connector/Quillery.py",
                                   "CONNECTOR_VERSION='2.1.0'\n");
         },
         true,
         {P + "could not read CONNECTOR_VERSION from the bundled script \u2014 skip"},
         "<missing>",
         "<missing>"},
        {"identical script with its marker",
         [](World& w) {
             standard(w);
             installed(w, kPayload, "2.1.0\n");
         },
         true,
         {P + "connector current (v2.1.0) \u2014 skip"},
         "2.1.0\n",
         kPayload},
        {"identical script without a marker",
         [](World& w) {
             standard(w);
             installed(w, kPayload, "<missing>");
         },
         true,
         {"{replaced}"},
         "2.1.0",
         kPayload},
        {"identical script with another marker",
         [](World& w) {
             standard(w);
             installed(w, kPayload, "2.0.0");
         },
         true,
         {"{replaced}"},
         "2.1.0",
         kPayload},
        {"one byte changed with its marker",
         [oneByteChanged](World& w) {
             standard(w);
             installed(w, oneByteChanged, "2.1.0");
         },
         true,
         {"{replaced}"},
         "2.1.0",
         kPayload},
        {"script gone with its marker",
         [](World& w) {
             standard(w);
             InstallerWorld::write(w.marker(), "2.0.0");
         },
         true,
         {P + "marker says v2.0.0 but Quillery.py is gone \u2014 self-heal, reinstalling",
          "{fresh}"},
         "2.1.0",
         kPayload},
        {"fresh install with a leftover staging file",
         [](World& w) {
             standard(w);
             InstallerWorld::write(w.folder() / ".Quillery.py.staging", "half a copy");
         },
         true,
         {"{fresh}"},
         "2.1.0",
         kPayload},
    };
}

class ResolveScriptInstallerCases : public ::testing::TestWithParam<Case> {};

void runInstaller(World& world, bool resolveInstalled) {
    LogRotator log("helper.log");
    ResolveScriptInstaller installer({log, world.places(), world.bundle(), {}},
                                     [=] { return resolveInstalled; });
    installer.run();
    installer.waitUntilDone();
    log.sync();
}

TEST_P(ResolveScriptInstallerCases, LogsInstallsAndMarksAsExpected) {
    const auto& c = GetParam();
    World world;
    c.setup(world);
    runInstaller(world, c.resolveInstalled);
    auto lines = c.lines;
    for (auto& line : lines) {
        if (line == "{fresh}" || line == "{replaced}") {
            line = world.installedLine(line == "{replaced}");
        }
    }
    EXPECT_THAT(world.logLines(), ElementsAreArray(lines));
    EXPECT_EQ(InstallerWorld::read(world.marker()), c.marker);
    EXPECT_EQ(InstallerWorld::read(world.script()), c.script);
    EXPECT_FALSE(fs::exists(world.folder() / ".Quillery.py.staging"));
}

INSTANTIATE_TEST_SUITE_P(Table, ResolveScriptInstallerCases, ::testing::ValuesIn(cases()),
                         testing::caseName<::testing::TestParamInfo<Case>>);

TEST(ResolveScriptInstaller, OnLinuxInstallsIntoTheUsersFusionUtilityFolder) {
    World world(EditorPlaces::forLinux());
    standard(world);
    runInstaller(world, true);
    const auto script =
        world.home() / ".local/share/DaVinciResolve/Fusion/Scripts/Utility/Quillery.py";
    EXPECT_EQ(InstallerWorld::read(script), kPayload);
    EXPECT_THAT(world.logLines(), ElementsAreArray({world.installedLine(false)}));
}

// The scripts folder is a read-only mount: the copy fails for real and the user's script stays.
TEST(ResolveScriptInstaller, AFailingCopyKeepsTheUsersScriptAndWritesNoMarker) {
    World world;
    standard(world);
    installed(world, "# the user's own edit\n", "2.0.0");
    const auto folder = world.folder().string();
    const int status = testing::runIsolated([&] {
        if (!testing::makeReadOnly(folder.c_str())) {
            return testing::kNotIsolated;
        }
        runInstaller(world, true);
        return 0;
    });
    if (status == testing::kNotIsolated) {
        GTEST_SKIP() << "namespaces are not allowed here";
    }
    EXPECT_EQ(status, 0);
    const auto lines = world.logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], ::testing::StartsWith(P + "install failed: "));
    EXPECT_THAT(lines[0], ::testing::HasSubstr("Read-only file system"));
    EXPECT_EQ(InstallerWorld::read(world.script()), "# the user's own edit\n");
    EXPECT_EQ(InstallerWorld::read(world.marker()), "2.0.0");
}

}  // namespace
}  // namespace quillery::helper
