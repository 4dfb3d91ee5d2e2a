/*
 * Checks the Resolve script installer by its log lines, its marker and the script it leaves. The
 * table prepares a tree and runs the installer in a child with a time limit, because several cases
 * put a FIFO or an endless device where a file is read. The parent then compares the results on
 * disk. Later tests cover the Linux folder and installations that fail for real, using a read-only
 * mount, a folder in the script's place and a file system that is too small; these need an
 * isolated child and are skipped without one.
 */
#include "helper-app/Sources/installers/resolve_script_installer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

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
    // The place is given relative to the user's home, so it has to be resolved with inHome()
    // before use.
    fs::path folder() { return EditorPlaces::inHome(places().fusionUtilityScripts); }
    fs::path script() { return folder() / "Quillery.py"; }
    fs::path marker() { return support() / "resolve-connector-installed-version"; }
    // The ending depends on whether something already stood at the script's path: a replaced
    // script needs no hint, while a first installation asks for a restart.
    std::string installedLine(bool replaced) {
        return P + "installed v2.1.0 into " + script().string() +
               (replaced
                    ? " (replaced)"
                    : " (restart DaVinci Resolve once if its Workspace \u203a Scripts menu has "
                      "no Quillery entry)");
    }
};

// One row of the table; "<missing>" as marker or script means that the file must not exist
// afterwards.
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

// A FIFO without a writer, or a link to a device that never ends, where a file is read.
void fifoAt(const fs::path& file) {
    fs::create_directories(file.parent_path());
    // Opening a FIFO for reading blocks until a writer comes, and none does here. The ASSERT is
    // also why this helper returns void.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
}
void endlessAt(const fs::path& file) {
    fs::create_directories(file.parent_path());
    // Reading /dev/zero never reaches an end, so a reader without a size limit or a check of the
    // file type would not finish.
    fs::create_symlink("/dev/zero", file);
}

// "<missing>" writes no marker at all, in line with how the table describes an absent file.
void installed(World& world, const std::string& script, const std::string& marker) {
    InstallerWorld::write(world.script(), script);
    if (marker != "<missing>") {
        InstallerWorld::write(world.marker(), marker);
    }
}

std::vector<Case> cases() {
    std::string oneByteChanged = kPayload;
    // The last character is the newline, so size() - 2 is the closing parenthesis, which becomes a
    // bracket. Length and version line stay the same, and only a comparison of the contents can
    // notice the change.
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
             // The same version without spaces around the equals sign. This form is not
             // recognised, and the run skips instead of guessing.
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
             // The marker ends in a newline and still matches 2.1.0. It is expected back
             // unchanged, which shows that a current script leads to no writing.
             installed(w, kPayload, "2.1.0\n");
         },
         true,
         {P + "connector current (v2.1.0) \u2014 skip"},
         "2.1.0\n",
         kPayload},
        {"identical script without a marker",
         [](World& w) {
             standard(w);
             // Equal contents are not enough: without a marker the script is installed again,
             // which also writes the marker.
             installed(w, kPayload, "<missing>");
         },
         true,
         {"{replaced}"},
         "2.1.0",
         kPayload},
        {"identical script with another marker",
         [](World& w) {
             standard(w);
             // The script already matches, but the marker names 2.0.0, so both are brought up to
             // date.
             installed(w, kPayload, "2.0.0");
         },
         true,
         {"{replaced}"},
         "2.1.0",
         kPayload},
        {"one byte changed with its marker",
         [oneByteChanged](World& w) {
             standard(w);
             // The marker is right and the script is not, so a matching marker alone does not
             // count as current.
             installed(w, oneByteChanged, "2.1.0");
         },
         true,
         {"{replaced}"},
         "2.1.0",
         kPayload},
        {"script gone with its marker",
         [](World& w) {
             standard(w);
             // No script is written, only a marker. The log names the marker's version, 2.0.0,
             // while the installation brings 2.1.0 and counts as a first one.
             InstallerWorld::write(w.marker(), "2.0.0");
         },
         true,
         {P + "marker says v2.0.0 but Quillery.py is gone \u2014 self-heal, reinstalling",
          "{fresh}"},
         "2.1.0",
         kPayload},
        // Neither a FIFO nor an endless device is waited for or read whole: each reads as no
        // script or no marker, and the installation puts the files in their place.
        {"script is a FIFO",
         [](World& w) {
             standard(w);
             fifoAt(w.script());
             // The marker is current, so only the unreadable script can cause the installation. It
             // logs "(replaced)" and no self-heal line, as something does stand at that path.
             InstallerWorld::write(w.marker(), "2.1.0");
         },
         true,
         {"{replaced}"},
         "2.1.0",
         kPayload},
        {"script links to an endless device",
         [](World& w) {
             standard(w);
             endlessAt(w.script());
             InstallerWorld::write(w.marker(), "2.1.0");
         },
         true,
         {"{replaced}"},
         "2.1.0",
         kPayload},
        {"marker is a FIFO",
         [](World& w) {
             standard(w);
             // The script is in place without a marker, leaving the path free for the FIFO created
             // next.
             installed(w, kPayload, "<missing>");
             fifoAt(w.marker());
         },
         true,
         {"{replaced}"},
         "2.1.0",
         kPayload},
        {"marker links to an endless device",
         [](World& w) {
             standard(w);
             installed(w, kPayload, "<missing>");
             endlessAt(w.marker());
         },
         true,
         {"{replaced}"},
         "2.1.0",
         kPayload},
        {"fresh install with a leftover staging file",
         [](World& w) {
             standard(w);
             // An unfinished file from an earlier run. It must not end up as the script, and it
             // must be gone afterwards.
             InstallerWorld::write(w.folder() / ".Quillery.py.staging", "half a copy");
         },
         true,
         {"{fresh}"},
         "2.1.0",
         kPayload},
    };
}

class ResolveScriptInstallerCases : public ::testing::TestWithParam<Case> {};

// In a child that SIGALRM ends, so a run that waits for ever fails the test instead of hanging
// it; the files and the log it leaves are the parent's to check.
void runInstaller(World& world, bool resolveInstalled) {
    // The child gets its own copy of the parent's memory, so results come back only through its
    // exit status and the files it wrote.
    const int status = testing::runWithin(20, [&] {
        LogRotator log("helper.log");
        ResolveScriptInstaller installer({log, world.places(), world.bundle(), {}},
                                         [=] { return resolveInstalled; });
        installer.run();
        installer.waitUntilDone();
        log.sync();
        return 0;
    });
    // A failed ASSERT returns from this helper only, and the caller carries on with its own
    // checks.
    ASSERT_EQ(status, 0) << "the installer did not finish";
}

TEST_P(ResolveScriptInstallerCases, LogsInstallsAndMarksAsExpected) {
    const auto& c = GetParam();
    World world;
    c.setup(world);
    runInstaller(world, c.resolveInstalled);
    auto lines = c.lines;
    for (auto& line : lines) {
        if (line == "{fresh}" || line == "{replaced}") {
            // The argument is evaluated before the assignment, so the placeholder is still there
            // to be compared.
            line = world.installedLine(line == "{replaced}");
        }
    }
    EXPECT_THAT(world.logLines(), ElementsAreArray(lines));
    EXPECT_EQ(InstallerWorld::read(world.marker()), c.marker);
    EXPECT_EQ(InstallerWorld::read(world.script()), c.script);
    // Checked for every row, including the one that starts with a leftover staging file.
    EXPECT_FALSE(fs::exists(world.folder() / ".Quillery.py.staging"));
}

INSTANTIATE_TEST_SUITE_P(Table, ResolveScriptInstallerCases, ::testing::ValuesIn(cases()),
                         testing::caseName<::testing::TestParamInfo<Case>>);

TEST(ResolveScriptInstaller, OnLinuxInstallsIntoTheUsersFusionUtilityFolder) {
    World world(EditorPlaces::forLinux());
    standard(world);
    runInstaller(world, true);
    // Spelled out from the home folder instead of using script(), so the test fixes the Linux
    // location itself and not merely agreement with places().
    const auto script =
        world.home() / ".local/share/DaVinciResolve/Fusion/Scripts/Utility/Quillery.py";
    EXPECT_EQ(InstallerWorld::read(script), kPayload);
    EXPECT_THAT(world.logLines(), ElementsAreArray({world.installedLine(false)}));
}

// The scripts folder is a read-only mount: the copy fails for real and the user's script stays.
TEST(ResolveScriptInstaller, AFailingCopyKeepsTheUsersScriptAndWritesNoMarker) {
    World world;
    standard(world);
    // Script and marker both differ from the bundle, so the installer does try to write and runs
    // into the mount.
    installed(world, "# the user's own edit\n", "2.0.0");
    const auto folder = world.folder().string();
    const int status = testing::runIsolated([&] {
        // Done inside the child and after the files were written, since nothing can be created in
        // the folder once it is read-only.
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
    // The parent can check this itself: the mount only blocked writing and did not cover the
    // folder with another file system.
    EXPECT_EQ(InstallerWorld::read(world.script()), "# the user's own edit\n");
    // Still the old version, so the next run will see that the update is outstanding.
    EXPECT_EQ(InstallerWorld::read(world.marker()), "2.0.0");
}

// Installations that fail for real after the staging file was begun: a folder with the user's
// files in the script's place (the rename fails), and a scripts folder on a file system too small
// for the copy. Each logs its failure and leaves no staging file behind.
TEST(ResolveScriptInstaller, AFailedInstallationLeavesNoStagingFile) {
    // A local type that hides the Case of the table. `failure` is the part of the log line that
    // tells the two causes apart.
    struct Case {
        const char* name;
        std::function<void(World&)> setup;
        bool fullDisk;
        const char* failure;
    };
    const Case cases[] = {
        {"folder in the script's place",
         [](World& w) {
             standard(w);
             // Creates a folder named "Quillery.py" with a file in it. A file cannot be renamed
             // over a folder, so the copy succeeds and the last step fails.
             InstallerWorld::write(w.script() / "notes.txt", "the user's own\n");
         },
         false, "Is a directory"},
        {"full disk",
         [](World& w) { testing::bundleConnector(w, "2.1.0", std::string(64 << 10, '#') + "\n"); },
         true, "cannot copy file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        c.setup(world);
        // The full-disk case has not created the scripts folder yet, and the mount needs it to
        // exist.
        fs::create_directories(world.folder());
        const auto folder = world.folder().string();
        const int status = testing::runIsolated([&] {
            // The body for this case is 64 << 10, or 65,536 characters, against a file system of
            // 16 KiB, so the copy cannot be completed.
            if (c.fullDisk &&
                ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=16k,nr_inodes=16") != 0) {
                return testing::kNotIsolated;
            }
            runInstaller(world, true);
            // symlink_status looks at the entry itself, so even a link that leads nowhere counts
            // as left behind. The check runs in the child because a file system mounted there is
            // not visible to the parent.
            const bool staged =
                fs::exists(fs::symlink_status(world.folder() / ".Quillery.py.staging"));
            return staged ? 1 : 0;
        });
        // Skipping returns from the whole test, so the remaining cases are not tried either.
        if (status == testing::kNotIsolated) {
            GTEST_SKIP() << "namespaces are not allowed here";
        }
        EXPECT_EQ(status, 0) << "the staging file was left behind";
        const auto lines = world.logLines();
        // Exactly one line: the failure is logged once, with no installation line beside it. The
        // lines are printed if the count is wrong.
        ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
        EXPECT_THAT(lines[0], ::testing::StartsWith(P + "install failed: "));
        EXPECT_THAT(lines[0], ::testing::HasSubstr(c.failure));
        // A marker here would make a later run believe that version 2.1.0 had been installed.
        EXPECT_FALSE(fs::exists(world.marker()));
    }
}

}  // namespace
}  // namespace quillery::helper
