/*
 * Runs the launcher against shell scripts and checks how a script's output, exit status or silence
 * becomes an outcome string, how a runner is picked from a list of paths, and how the
 * configuration file decides whether scripting is allowed. The fixture gives every launcher the
 * same paths inside a per-test folder, so a test sets up a case by writing files there before it
 * calls the launcher. Titles of notifications are collected in the fixture to be counted.
 */
#include "platform/resolve/fuscript_connector_launcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "foundation/files.h"
#include "foundation/uuid.h"

namespace fs = std::filesystem;
using platform::FuscriptConnectorLauncher;

namespace {

// Stand-ins for Resolve's script runner: shell scripts that answer as the real runner would.
class FuscriptConnectorLauncherTest : public ::testing::Test {
  protected:
    FuscriptConnectorLauncherTest()
        : folder_(fs::temp_directory_path() / ("fuscript-" + foundation::makeUUID())) {
        fs::create_directories(folder_);
    }
    ~FuscriptConnectorLauncherTest() override { fs::remove_all(folder_); }

    // Writes to the same path on each call, so a new script replaces the one before it. The stream
    // is a temporary that closes at the end of its statement; a script still open for writing
    // could not be executed.
    fs::path runner(const std::string& body) {
        auto path = folder_ / "fuscript";
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    // The callback captures this fixture, so a launcher must not outlive the test. The final 0.5
    // is the number that appears in the "gave no answer" outcome.
    FuscriptConnectorLauncher launcher(std::vector<fs::path> runners) {
        return FuscriptConnectorLauncher(
            {std::move(runners), folder_ / "connect.lua", folder_ / "config.dat",
             "external scripting", "Resolve's preferences"},
            [this](const std::string& title, const std::string&) { notified_.push_back(title); },
            0.5);
    }

    fs::path folder_;
    std::vector<std::string> notified_;
};

TEST_F(FuscriptConnectorLauncherTest, TheRunnersAnswerBecomesTheOutcome) {
    struct Case {
        std::string body;
        std::string outcome;
        bool hinted;
    };
    const std::string longError(300, 'e');
    // Surrounding blanks and newlines are trimmed from an answer, and error text is cut to 140
    // characters, here from 300. The "-l lua" row answers only if the runner gets those two
    // arguments and a non-empty third. In the last row exec turns the shell into the sleep, so no
    // second process is left behind it.
    const Case cases[] = {
        {"echo clicked", "clicked", false},
        {"printf '  no-resolve\\n\\n'", "no-resolve", false},
        {"echo no-menu", "no-menu", false},
        {"[ \"$1 $2\" = \"-l lua\" ] && [ -n \"$3\" ] && echo no-item", "no-item", false},
        {"echo " + longError + " >&2; exit 3", "fuscript 3: " + longError.substr(0, 140), false},
        {"echo 'scripting refused by Resolve' >&2; exit 1",
         "fuscript 1: scripting refused by Resolve", true},
        {"exec sleep 30", "fuscript gave no answer within 0.5 s", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto result = launcher({runner(c.body)}).launch();
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(!result.hint.empty(), c.hinted);
    }
}

TEST_F(FuscriptConnectorLauncherTest, TheFirstInstalledRunnerIsUsedAndAMissingOneIsAnOutcome) {
    const auto missing = folder_ / "opt/resolve/libs/Fusion/fuscript";
    EXPECT_EQ(launcher({missing}).launch().outcome,
              "could not run fuscript: not found at " + missing.string());
    // The missing path is skipped and the next one runs.
    EXPECT_EQ(launcher({missing, runner("echo clicked")}).launch().outcome, "clicked");

    const auto broken = folder_ / "broken";
    // This file exists and is executable but its interpreter does not exist, so the failure comes
    // from starting it, not from looking for it.
    std::ofstream(broken) << "#!/nonexistent/interpreter\n";
    fs::permissions(broken, fs::perms::owner_all);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(launcher({broken}).launch().outcome.rfind("could not run fuscript: ", 0), 0u)
        << launcher({broken}).launch().outcome;
}

TEST_F(FuscriptConnectorLauncherTest, ExternalScriptingOffIsTheMissingPermission) {
    struct Case {
        const char* configuration;  // nullptr: no file
        bool allowed;
    };
    // Only an explicit 0 denies permission. The setting may be written with "=" or ":", with or
    // without blanks and quotes, and a missing setting or file counts as allowed.
    const Case cases[] = {
        {"System.Scripting.Mode = 0\n", false},
        {"Other=1\nSystem.Scripting.Mode=1\n", true},
        {"System.Scripting.Mode: \"2\"", true},
        {"nothing about scripting", true},
        {nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configuration ? c.configuration : "(none)");
        // Clears the previous row's file, so that the nullptr row really finds none.
        foundation::removeQuietly(folder_ / "config.dat");
        if (c.configuration) {
            std::ofstream(folder_ / "config.dat") << c.configuration;
        }
        EXPECT_EQ(launcher({}).isAllowed(), c.allowed);
    }
    launcher({}).askForPermission();
    EXPECT_EQ(notified_.size(), 1u);
}

// What stands in the configuration's place is never waited for nor read past its limit: it is
// unreadable, and the attempt's outcome tells. Run in a child that SIGALRM ends, so a read that
// waits fails the test rather than hanging it.
TEST_F(FuscriptConnectorLauncherTest, AConfigurationThatIsNotASmallFileIsNeverWaitedFor) {
    const auto configuration = folder_ / "config.dat";
    // The FIFO would block a reader and /dev/zero would never end. The third is one byte over the
    // limit and starts with a line that denies permission, so an answer of "allowed" shows that
    // its contents were not used.
    const std::function<void()> makes[] = {
        [&] { ASSERT_EQ(::mkfifo(configuration.c_str(), 0600), 0); },
        [&] { fs::create_symlink("/dev/zero", configuration); },
        [&] {
            std::ofstream(configuration) << "System.Scripting.Mode = 0\n";
            fs::resize_file(configuration, FuscriptConnectorLauncher::kMaxPreferencesBytes + 1);
        },
    };
    for (const auto& make : makes) {
        // Removes the symlink itself and leaves its target alone.
        fs::remove_all(configuration);
        make();
        SCOPED_TRACE(fs::symlink_status(configuration).type() == fs::file_type::fifo ? "fifo"
                                                                                     : "other");
        const pid_t child = ::fork();
        if (child == 0) {
            ::alarm(10);
            ::_exit(launcher({}).isAllowed() ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status)) << "the read waited or ran out of memory";
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

TEST_F(FuscriptConnectorLauncherTest, OnlyTheEndOfAnEndlessAnswerIsKept) {
    // Five million x's without a line break, then a newline and the answer: the launcher has to
    // drop the beginning as it reads and still keep the last line.
    const auto outcome =
        launcher({runner("head -c 5000000 /dev/zero | tr '\\0' x; echo; echo clicked")})
            .launch()
            .outcome;
    EXPECT_LE(outcome.size(), FuscriptConnectorLauncher::kMaxOutputBytes);
    EXPECT_TRUE(outcome.ends_with("xxx\nclicked"));
}

}  // namespace
