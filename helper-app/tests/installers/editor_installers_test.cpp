/*
 * Checks when the installers do their work relative to the main queue and the boot sequence. Both
 * tests use a Linux world whose bundle holds no payloads, so each installer ends in a single skip
 * line, and the order of those lines is the evidence. The virtual main queue runs nothing until
 * told to, which lets a test look at the log before and after the queued work. The first test
 * drives the installers directly, the second hands them to the app.
 */
#include "helper-app/Sources/installers/editor_installers.h"

#include "helper-app/Sources/app/helper_app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helper-app/tests/fake_workspace.h"
#include "helper-app/tests/installers/installer_world.h"
#include "helper-app/tests/installers/recording_doubles.h"
#include "platform/mainqueue/virtual_main_queue.h"

namespace quillery::helper {
namespace {

using ::testing::ElementsAre;
using testing::InstallerWorld;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// At boot the Premiere installer only queues its work on the main queue, to run once the boot
// sequence has returned; the two Resolve installers work in the background meanwhile.
TEST(EditorInstallers, ThePremiereInstallerWaitsForTheMainQueueAndTheOthersRunInTheBackground) {
    InstallerWorld world(EditorPlaces::forLinux());
    LogRotator log("helper.log");
    platform::VirtualMainQueue queue;
    testing::RecordingOpener opener;
    testing::RecordingAlerts alerts;
    std::vector<std::string> keysRead;
    EditorInstallers installers({queue, opener, alerts,
                                 [&](const std::string& key) {
                                     // Answering false leaves the Resolve plugin installer
                                     // switched off; the recorded keys show that nothing else was
                                     // asked for.
                                     keysRead.push_back(key);
                                     return false;
                                 },
                                 [] { return false; }, log, world.places(), world.bundle()});
    installers.run();
    // The background work must have ended before keysRead and the log are looked at.
    installers.waitUntilDone();
    log.sync();
    EXPECT_THAT(keysRead, ElementsAre("QuilleryResolvePlugin"));
    // Either order is accepted, but the list is exact: a Premiere line here would mean that its
    // work had not waited for the queue.
    EXPECT_THAT(world.logLines(),
                UnorderedElementsAre(
                    "ResolvePluginInstaller: off (QuilleryResolvePlugin not set) \u2014 skip",
                    "ResolveScriptInstaller: no bundled Quillery.py \u2014 skip (dev build?)"));
    queue.runUntilIdle();
    log.sync();
    EXPECT_EQ(world.logLines().back(),
              "PluginInstaller: no bundled Quillery.ccx \u2014 skip (dev build?)");
    EXPECT_THAT(alerts.titles, IsEmpty());
}

class EnabledLoginItem final : public platform::LoginItems {
  public:
    platform::LoginItemStatus status() const override { return platform::LoginItemStatus::enabled; }
    void registerItem() override {}
    void unregisterItem() override {}
};

// The shell starts the installers after the login-item check and before the server decision;
// the Premiere installer's work runs once the boot sequence has returned.
TEST(EditorInstallers, StartInTheirPlaceInTheBootSequence) {
    InstallerWorld world(EditorPlaces::forLinux());
    LogRotator log("helper.log");
    platform::VirtualMainQueue queue;
    testing::FakeWorkspace workspace;
    EnabledLoginItem loginItem;
    testing::RecordingOpener opener;
    testing::RecordingAlerts alerts;
    EditorInstallers installers({queue, opener, alerts, [](const std::string&) { return false; },
                                 [] { return false; }, log, world.places(), world.bundle()});
    // No method is called on the app afterwards: constructing it and running the queue is enough
    // to produce the boot lines.
    QuilleryHelperApp app({queue, workspace, loginItem, opener, [](int) {}, false, "/bin/false",
                           "/nonexistent", 0, log, &installers});
    installers.waitUntilDone();
    queue.runUntilIdle();
    log.sync();
    std::vector<std::string> lines;
    for (const auto& line : world.logLines()) {
        // This line may fall anywhere among the others, so it is dropped before the exact order is
        // compared.
        if (line.find("ResolveScriptInstaller") == std::string::npos) {  // in the background
            lines.push_back(line);
        }
    }
    // The Premiere line comes last, after "Helper boot", because its work was still queued when
    // the boot sequence logged.
    EXPECT_THAT(lines, ElementsAre("First launch \u2014 login item registered, marker created",
                                   "Login item already enabled",
                                   "ResolvePluginInstaller: off (QuilleryResolvePlugin not set) "
                                   "\u2014 skip",
                                   "Helper boot \u2014 Premiere closed, staying idle",
                                   "PluginInstaller: no bundled Quillery.ccx \u2014 skip (dev "
                                   "build?)"));
}

}  // namespace
}  // namespace quillery::helper
