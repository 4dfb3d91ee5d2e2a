/*
 * Exercises the blocking process run with ordinary system programs: exit status, captured output,
 * start failures, output limits, the deadline and the options. The last test goes further and uses
 * a helper program as a middle process, to show that a child does not survive the death of the
 * parent that is blocked waiting for it.
 */
#include "platform/process/run_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "foundation/files.h"
#include "foundation/uuid.h"
#include "platform/process/child_process.h"
#include "platform/tests/waiting.h"

using platform::ProcessOptions;
using platform::runProcess;

namespace {

TEST(RunProcess, CapturesBothStreamsAndTheExitStatus) {
    auto result = runProcess("/bin/sh", {"-c", "echo out; echo err >&2; exit 7"});
    EXPECT_EQ(result.status, 7);
    EXPECT_EQ(result.standardOutput, "out\n");
    EXPECT_EQ(result.standardError, "err\n");
    EXPECT_FALSE(result.timedOut);
}

TEST(RunProcess, ArgumentsReachTheProgramUnchangedWithoutAShell) {
    auto result = runProcess("/bin/echo", {"$HOME", "a b", "*"});
    // A shell would have replaced $HOME and the star and lost the boundary of "a b"; echo prints
    // them as they were passed.
    EXPECT_EQ(result.standardOutput, "$HOME a b *\n");
}

TEST(RunProcess, AProgramThatCannotStartGivesMinusOne) {
    EXPECT_EQ(runProcess("/nonexistent/program", {}).status, -1);
    // This file exists but is not executable, so the start fails at a different point from the
    // missing path above, with the same result.
    EXPECT_EQ(runProcess("/etc/passwd", {}).status, -1);
}

TEST(RunProcess, AChattyChildIsDrainedWhileItRuns) {
    // 8 MB on each stream: far more than a pipe holds, so both must be read concurrently.
    auto result =
        runProcess("/bin/sh", {"-c", "head -c 8000000 /dev/zero; head -c 8000000 /dev/zero >&2"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standardOutput.size(), 8000000u);
    EXPECT_EQ(result.standardError.size(), 8000000u);
}

TEST(RunProcess, OnlyTheTailOfAnEndlessTalkerIsKept) {
    ProcessOptions options;
    options.outputTailBytes = 1000;
    auto result = runProcess("/bin/sh",
                             {"-c",
                              "head -c 64000000 /dev/zero; echo out-end; "
                              "head -c 64000000 /dev/zero >&2; echo err-end >&2; exit 4"},
                             options);
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(result.standardOutput.size(), 1000u);
    EXPECT_EQ(result.standardError.size(), 1000u);
    // The end marker with its newline is 8 bytes, so 992 of the 1000 kept bytes are zeros from
    // before it; checking the last 100 of them shows that the tail is contiguous.
    EXPECT_TRUE(result.standardOutput.ends_with(std::string(100, '\0') + "out-end\n"));
    EXPECT_TRUE(result.standardError.ends_with(std::string(100, '\0') + "err-end\n"));
    // With a limit of 1048576 bytes the 6 bytes of output fit, and nothing may be cut or padded.
    options.outputTailBytes = 1 << 20;
    EXPECT_EQ(runProcess("/bin/echo", {"short"}, options).standardOutput, "short\n");
}

TEST(RunProcess, AHangingChildIsKilledAtTheDeadline) {
    ProcessOptions options;
    options.timeoutSeconds = 0.3;
    auto started = std::chrono::steady_clock::now();
    // Both sleeps inherit the output pipes. If just the shell were killed, the background sleep
    // would hold the pipes open for up to 30 seconds, and the bound on elapsed time would expose
    // it.
    auto result = runProcess("/bin/sh", {"-c", "sleep 30 & sleep 30"}, options);
    auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(result.timedOut);
    // A death by signal is reported as 128 plus the signal number, so SIGKILL gives 137.
    EXPECT_EQ(result.status, 128 + 9);
    EXPECT_LT(elapsed, std::chrono::seconds(10));
}

TEST(RunProcess, HonoursWorkingDirectoryEnvironmentAndSilence) {
    ProcessOptions options;
    options.workingDirectory = "/usr";
    options.environment = std::vector<std::string>{"GREETING=hi"};
    auto result = runProcess("/bin/sh", {"-c", "pwd; echo $GREETING"}, options);
    EXPECT_EQ(result.standardOutput, "/usr\nhi\n");

    ProcessOptions silent;
    silent.captureOutput = false;
    auto quiet = runProcess("/bin/sh", {"-c", "echo lost; exit 3"}, silent);
    EXPECT_EQ(quiet.status, 3);
    EXPECT_TRUE(quiet.standardOutput.empty());
}

TEST(RunProcess, TheChildEndsWhenItsParentIsKilled) {
    // run_as_parent runs `sh` with the blocking run; the shell notes its process id, then waits.
    const auto pidFile =
        std::filesystem::temp_directory_path() / ("child-" + foundation::makeUUID() + ".pid");
    platform::VirtualMainQueue queue;
    std::optional<platform::Termination> parentExit;
    auto parent = platform::ChildProcess::start(
        queue,
        {RUN_AS_PARENT_PATH,
         {"/bin/sh", "-c", "echo $$ > \"$0\"; exec sleep 600", pidFile.string()},
         "/",
         {}},
        {}, {}, [&](platform::Termination t) { parentExit = t; });
    // The redirection creates the file before echo fills it, so the wait is for a readable number
    // and not for the file to exist. Since exec keeps the process id, that number stays valid once
    // the shell has become sleep.
    ASSERT_TRUE(platform::testing::runUntil(queue, [&] {
        std::ifstream in(pidFile);
        pid_t pid = 0;
        return static_cast<bool>(in >> pid);
    }));
    pid_t child = 0;
    std::ifstream(pidFile) >> child;
    foundation::removeQuietly(pidFile);
    // Without this check, a child that had already died by itself would pass the final
    // expectation.
    ASSERT_TRUE(platform::testing::isAlive(child));

    parent->sendSignal(SIGKILL);  // the parent's group only: the child leads a group of its own
    ASSERT_TRUE(platform::testing::runUntil(queue, [&] { return parentExit.has_value(); }));
    EXPECT_TRUE(platform::testing::waitUntilGone(child)) << "the child outlived its parent";
}

}  // namespace
