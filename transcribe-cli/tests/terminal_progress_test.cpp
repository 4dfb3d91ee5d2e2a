// The progress line a person reads on a terminal.
#include "transcribe-cli/progress/terminal_progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process/run_process.h"
#include "transcribe-cli/tests/temporary_folder_test.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillery::TerminalProgress;

namespace {

// Stands in for the clock and the screen, so a test moves time by hand and sees each write as one
// entry. The functions given to TerminalProgress hold `this`, so the terminal must stay in place
// and outlive the progress made from it.
struct VirtualTerminal {
    std::chrono::steady_clock::time_point now{};
    std::vector<std::string> writes;

    TerminalProgress progress() {
        return TerminalProgress([this] { return now; },
                                [this](const std::string& text) { writes.push_back(text); });
    }
};

TEST(TerminalProgress, DrawsStageBarPercentElapsedAndTimeLeftAtTheStagesRate) {
    // The bar has 24 cells, so 0.5 fills 12. Below, 1.7 is held at 100%, 3725 s becomes 1 h 2 min
    // 5 s, and a missing estimate shows as dashes.
    EXPECT_EQ(TerminalProgress::format("recognize", 0.5, 75s, 12s),
              "recognize [############............]  50%  1:15 elapsed  0:12 left");
    EXPECT_EQ(TerminalProgress::format("align", 1.7, 3725s, std::nullopt),
              "align     [########################] 100%  1:02:05 elapsed  -:-- left");

    VirtualTerminal terminal;
    // Elapsed time starts here, not at the first report, which is why that report already shows
    // 0:05.
    auto progress = terminal.progress();
    terminal.now += 5s;  // preparing the audio: elapsed counts from the start of the run
    progress.report("recognize", 0);
    terminal.now += 10s;
    progress.report("recognize", 0.25);  // a quarter in 10 s: 30 s left
    ASSERT_EQ(terminal.writes.size(), 2u);
    EXPECT_EQ(terminal.writes[0],
              "\rrecognize [........................]   0%  0:05 elapsed  -:-- left\x1b[K");
    // 10 s for a quarter is 40 s for the whole stage, so 30 s remain. The 5 s before the stage
    // began don't count towards the rate.
    EXPECT_EQ(terminal.writes[1],
              "\rrecognize [######..................]  25%  0:15 elapsed  0:30 left\x1b[K");
    terminal.now += 1s;
    progress.report("align", 0);  // a new stage has no rate yet
    terminal.now += 2s;
    progress.report("align", 0.5);
    EXPECT_EQ(terminal.writes.back(),
              "\ralign     [############............]  50%  0:18 elapsed  0:02 left\x1b[K");
    terminal.now += 2s;
    progress.report("align", 1);
    terminal.now += 1s;
    // A fraction that falls within the same stage restarts the rate. The next report then sees a
    // quarter done in 1 s and shows 3 s left; measured from the first "align" report it would be 6
    // s and 18 s left.
    progress.report("align", 0);  // the next input's: its rate starts afresh
    terminal.now += 1s;
    progress.report("align", 0.25);
    EXPECT_EQ(terminal.writes.back(),
              "\ralign     [######..................]  25%  0:22 elapsed  0:03 left\x1b[K");
    progress.finish();
    // The carriage return goes to the start of the line and the escape sequence clears it to the
    // end.
    EXPECT_EQ(terminal.writes.back(), "\r\x1b[K");
    const auto count = terminal.writes.size();
    progress.finish();  // erased once
    EXPECT_EQ(terminal.writes.size(), count);
}

TEST(TerminalProgress, RedrawsAtMostTenTimesASecond) {
    VirtualTerminal terminal;
    auto progress = terminal.progress();
    // Of these 1001 reports, only those at least 100 ms after the last drawing are written.
    for (int i = 0; i <= 1000; ++i) {  // a report every millisecond for a second
        progress.report("recognize", i / 1000.0);
        terminal.now += 1ms;
    }
    EXPECT_EQ(terminal.writes.size(), 11u);  // at 0, 100, ... 1000 ms
    VirtualTerminal quiet;
    quiet.progress().finish();
    EXPECT_TRUE(quiet.writes.empty());  // nothing drawn, nothing erased
}

// The real program with its standard error (and output) on a pseudo-terminal: what a person
// at a terminal sees, read until the program ends.
struct TerminalRun {
    // Stays -1 if the program couldn't be started, and is -1 too if a signal ended it.
    int status = -1;
    std::string seen;
};

// All arguments are prepared before the fork, so the child has nothing to do but call execv.
TerminalRun runOnTerminal(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    std::string program = QUILLERY_TRANSCRIBE_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    // By reference, since argv keeps pointers into these strings. A copy made for each turn of the
    // loop would leave them dangling.
    for (auto& argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    int terminal = -1;
    // The child gets the new terminal as its standard input, output and error, so `seen` mixes
    // both outputs. Its environment is inherited, including the TMPDIR set by the fixture.
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        execv(argv[0], argv.data());
        // Reached only if execv fails. _exit ends the child without running the test program's
        // exit handlers or flushing its buffers a second time.
        _exit(127);
    }
    TerminalRun run;
    if (child < 0) {
        return run;
    }
    char buffer[4096];
    for (;;) {
        pollfd ready{terminal, POLLIN, 0};
        // The two minutes limit each wait for output, not the whole run. A timeout or an error
        // ends the reading and keeps what was seen so far.
        if (poll(&ready, 1, 120000) <= 0) {
            break;
        }
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got <= 0) {
            break;  // EIO once the program has ended and closed the terminal
        }
        run.seen.append(buffer, static_cast<size_t>(got));
    }
    // Closing this end hangs up the terminal, which signals a program still running after a
    // timeout. Only then does waitpid block to collect its status.
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class TerminalProgressRun : public quillery::testing::TemporaryFolderTest {
  protected:
    // Writes the tone afresh at each call, so one test can run the program twice. `more` goes
    // last, after the fixed options.
    std::vector<std::string> transcribeTone(std::vector<std::string> more) {
        std::vector<std::string> arguments = {"transcribe",
                                              "--audio",
                                              writeTone("tone.wav").string(),
                                              "--recognizer",
                                              "pocketsphinx",
                                              "--no-align",
                                              "--output-dir",
                                              (dir_ / "out").string()};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }
};

TEST_F(TerminalProgressRun, ATerminalSeesTheLineDrawnAndErased) {
    const auto run = runOnTerminal(transcribeTone({}));
    ASSERT_EQ(run.status, 0) << run.seen;
    EXPECT_NE(run.seen.find("\rrecognize ["), std::string::npos) << run.seen;
    EXPECT_NE(run.seen.find(" elapsed  "), std::string::npos) << run.seen;
    // The erase sequence must be the very last output, so anything printed after it would fail
    // here.
    EXPECT_TRUE(run.seen.ends_with("\r\x1b[K")) << run.seen;  // nothing left on the line
    EXPECT_EQ(run.seen.find("{\"progress\""), std::string::npos);
    EXPECT_TRUE(fs::exists(dir_ / "out" / "tone.json"));
}

TEST_F(TerminalProgressRun, QuietDrawsNothingAndProgressKeepsItsJsonLines) {
    const auto quiet = runOnTerminal(transcribeTone({"--quiet"}));
    ASSERT_EQ(quiet.status, 0) << quiet.seen;
    // Standard output goes to the same terminal, so this proves that both streams are silent.
    EXPECT_EQ(quiet.seen, "");
    const auto lines = runOnTerminal(transcribeTone({"--progress"}));
    ASSERT_EQ(lines.status, 0) << lines.seen;
    EXPECT_NE(lines.seen.find("{\"progress\":{\"stage\":\"recognize\",\"fraction\":1.000}}"),
              std::string::npos)
        << lines.seen;
    // With --progress the JSON lines replace the drawn line even on a terminal, so no escape
    // character may appear.
    EXPECT_EQ(lines.seen.find('\x1b'), std::string::npos);
}

}  // namespace
