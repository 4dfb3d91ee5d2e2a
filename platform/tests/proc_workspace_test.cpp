/*
 * Drives the workspace's scan of running processes and checks the launches and quits it announces.
 * One test starts and kills a real process under an editor's name, the other swaps a made-up
 * process table in and out. Scans happen when the virtual clock is advanced by a second, while a
 * real process's exit needs real time to pass, so the first test uses both kinds of waiting.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "foundation/uuid.h"
#include "platform/mainqueue/virtual_main_queue.h"
#include "platform/process/child_process.h"
#include "platform/tests/waiting.h"
#include "platform/workspace/proc_workspace.h"

namespace fs = std::filesystem;

namespace {

TEST(ProcWorkspace, AnnouncesAStandInEditorsLaunchAndQuit) {
    const auto dir = fs::temp_directory_path() / ("apps-" + foundation::makeUUID());
    fs::create_directories(dir);
    // The random part keeps the table below from matching any other process on the machine.
    // Copying sleep under this name gives the child an executable the workspace can recognise.
    const std::string name = "resolve-" + foundation::makeUUID().substr(0, 8);
    fs::copy_file("/bin/sleep", dir / name);
    platform::VirtualMainQueue queue;
    platform::ProcWorkspace workspace(queue, {{name, "com.blackmagic-design.DaVinciResolve"}});
    EXPECT_EQ(platform::ProcWorkspace::defaultTable().at("resolve"),
              "com.blackmagic-design.DaVinciResolve");
    std::vector<std::string> events;
    workspace.observeLaunches(
        [&](const auto& a) { events.push_back("launch " + a.bundleIdentifier); });
    workspace.observeQuits([&](const auto& a) { events.push_back("quit " + a.bundleIdentifier); });

    std::optional<platform::Termination> exit;
    // The child would sleep for 30 seconds, so within the test it ends only by the kill below.
    auto editor = platform::ChildProcess::start(queue, {dir / name, {"30"}, "/", {}}, {}, {},
                                                [&](auto t) { exit = t; });
    queue.advance(1.0);  // the once-a-second scan
    bool listed = false;
    for (const auto& application : workspace.runningApplications()) {
        listed = listed || (application.processIdentifier == editor->pid() &&
                            application.bundleIdentifier == "com.blackmagic-design.DaVinciResolve");
    }
    EXPECT_TRUE(listed);
    editor->sendSignal(SIGKILL);
    // The exit must have been delivered before the clock moves on, or the next scan could still
    // find the process and announce no quit.
    ASSERT_TRUE(platform::testing::runUntil(queue, [&] { return exit.has_value(); }));
    queue.advance(1.0);
    EXPECT_EQ(events, (std::vector<std::string>{"launch com.blackmagic-design.DaVinciResolve",
                                                "quit com.blackmagic-design.DaVinciResolve"}));
    fs::remove_all(dir);
}

// A process table that cannot be listed (here a stand-in one that has gone) says nothing about
// what runs: no editor is announced as quit until a listing shows it gone.
TEST(ProcWorkspace, AnUnlistableProcessTableAnnouncesNoQuit) {
    const auto proc = fs::temp_directory_path() / ("proc-" + foundation::makeUUID());
    // A process is a folder named by its pid with an exe link. The link's target need not exist:
    // its last part, "resolve", is a key of the default table.
    fs::create_directories(proc / "4242");
    fs::create_symlink("/opt/resolve/bin/resolve", proc / "4242/exe");
    platform::VirtualMainQueue queue;
    platform::ProcWorkspace workspace(queue, platform::ProcWorkspace::defaultTable(), proc);
    std::vector<std::string> quits;
    workspace.observeQuits([&](const auto& a) { quits.push_back(a.bundleIdentifier); });
    ASSERT_EQ(workspace.runningApplications().size(), 1u);

    // With the whole table gone the scan has nothing to list, so the known editor must stay listed
    // and unannounced.
    fs::rename(proc, proc.string() + "-gone");
    queue.advance(1.0);
    EXPECT_TRUE(quits.empty());
    EXPECT_EQ(workspace.runningApplications().size(), 1u);

    fs::rename(proc.string() + "-gone", proc);
    // Now the table can be listed again and lacks 4242, which is what counts as a quit, announced
    // exactly once.
    fs::remove_all(proc / "4242");
    queue.advance(1.0);
    EXPECT_EQ(quits, std::vector<std::string>{"com.blackmagic-design.DaVinciResolve"});
    fs::remove_all(proc);
}

}  // namespace
