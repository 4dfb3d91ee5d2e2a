/*
 * Checks how the program's arguments are read, from the lookup of a single option to the exit
 * status and text of a whole run. The cases work at three levels: CommandLine and the functions
 * that read it are called directly, runFrame is run in this process with handlers that must not be
 * reached, and the built program is started as a child process. Standard error is compared only in
 * the child-process tests. Several tests are tables of arguments and expected answers walked by
 * one loop, so a new case there is a new row.
 */
#include "transcribe-cli/frame/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/process/cores_allowed.h"
#include "platform/process/run_process.h"
#include "transcribe-cli/captions/output_files.h"
#include "transcribe-cli/frame/frame.h"
#include "transcribe-cli/frame/help.h"
#include "transcribe-cli/frame/output.h"

using quillery::CommandLine;
namespace fs = std::filesystem;

namespace {

TEST(CommandLine, OptionTakesTheArgumentAfterTheFirstOccurrenceWhateverItIs) {
    // The search stops at the first --audio and takes the next argument, although it looks like an
    // option itself. The second --audio and b.wav play no part in option().
    CommandLine line({"prog", "transcribe", "--audio", "--progress", "--audio", "b.wav"});
    EXPECT_EQ(line.option("--audio"), "--progress");
    EXPECT_TRUE(line.flag("--progress"));  // consumed as a value, still a flag
    EXPECT_FALSE(line.flag("--no-align"));
    EXPECT_EQ(line.command(), "transcribe");
}

TEST(CommandLine, OptionAsTheLastArgumentOrAbsentHasNoValue) {
    // Nothing follows the option here, so there is no value to take. The answer is an empty
    // optional, not an empty string.
    EXPECT_FALSE(CommandLine({"prog", "transcribe", "--audio"}).option("--audio"));
    EXPECT_FALSE(CommandLine({"prog", "transcribe"}).option("--audio"));
    // Names are compared with their case, so --AUDIO is another option than --audio.
    EXPECT_FALSE(CommandLine({"prog", "transcribe", "--AUDIO", "x"}).option("--audio"));
    // A later occurrence is never looked at.
    EXPECT_FALSE(CommandLine({"prog", "--audio", "x", "--audio"}).option("--missing"));
    // With the program's name alone the command is an empty string, so callers can compare it
    // without first counting the arguments.
    EXPECT_EQ(CommandLine({"prog"}).command(), "");
    // The command is the first argument, exactly as written: none of these names one.
    EXPECT_EQ(CommandLine({"prog", "--audio", "x", "transcribe"}).command(), "--audio");
    EXPECT_EQ(CommandLine({"prog", "Selftest"}).command(), "Selftest");
}

TEST(ModelURL, RelativeModelIsTakenFromTheWorkingDirectory) {
    // The working directory belongs to the whole process, so it is put back before anything is
    // expected. Otherwise later tests that use relative paths would run in /usr.
    const auto saved = fs::current_path();
    fs::current_path("/usr");
    // The lookup has to happen while /usr is the current directory. The path it returns is already
    // absolute, so restoring the directory afterwards does not change it.
    auto url =
        quillery::findModelURL(CommandLine({"p", "align", "--model", "m.mlmodelc"}), "/opt/x");
    fs::current_path(saved);
    EXPECT_EQ(url, fs::path("/usr/m.mlmodelc"));
    // Without --model the path is built below the folder passed as the second argument, here
    // /opt/x, and the working directory has no say.
    EXPECT_EQ(quillery::findModelURL(CommandLine({"p", "align"}), "/opt/x"),
              fs::path("/opt/x/models/Wav2Vec2Aligner.mlmodelc"));
}

TEST(ExecutableDir, IsTheFolderOfTheRealExecutable) {
    // /proc/self/exe is Linux's link to the running binary. The expected folder comes from there,
    // so the string passed in must not influence the answer.
    EXPECT_EQ(quillery::findExecutableDir("ignored"),
              fs::canonical("/proc/self/exe").parent_path());
}

TEST(Serialise, RefusesValuesJSONCannotCarry) {
    using foundation::Json;
    // JSON has no way to write NaN, and the next line's byte 0xff cannot occur in UTF-8. Both give
    // a false result, not an exception or altered text.
    EXPECT_FALSE(quillery::serialise(Json{{"x", std::nan("")}}));
    EXPECT_FALSE(quillery::serialise(Json{{"x", "\xff"}}));
    // Keys come out sorted, a before b although b was given first, with an indent of two spaces
    // and no newline at the end. The exact text is compared, so a change of layout fails here.
    EXPECT_EQ(quillery::serialise(Json{{"b", 1}, {"a", 0.1}}), "{\n  \"a\": 0.1,\n  \"b\": 1\n}");
}

// Runs the frame in this process with `arguments` after the program's name and handlers that
// must not run; returns its status and what it printed on standard output.
std::pair<int, std::string> runFrameHere(const std::vector<std::string>& arguments) {
    std::vector<std::string> line = {"quillery-transcribe"};
    line.insert(line.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings held by `line`, so that vector must stay unchanged and
    // alive until runFrame has returned.
    std::vector<char*> argv;
    argv.reserve(line.size() + 1);
    for (auto& argument : line) {
        argv.push_back(argument.data());
    }
    // By the C convention argv[argc] is null. The null is not counted: the argument count passed
    // below is line.size(), not argv.size().
    argv.push_back(nullptr);
    // A handler that is reached marks the test as failed but lets it go on, so the status and
    // output are still compared. Only the pointer to the name is captured, which is enough because
    // the names are string literals.
    const auto mustNotRun = [](const char* name) {
        return quillery::CommandHandler{
            name, false, [name](const quillery::Invocation&) { ADD_FAILURE() << name << " ran"; }};
    };
    const std::vector<quillery::CommandHandler> handlers = {mustNotRun("transcribe"),
                                                            mustNotRun("align")};
    ::testing::internal::CaptureStdout();
    const int status = quillery::runFrame(static_cast<int>(line.size()), argv.data(), handlers);
    // Reading the captured text also ends the capture, which has to happen before the next call
    // can start one: GoogleTest allows a single capture of standard output at a time.
    return {status, ::testing::internal::GetCapturedStdout()};
}

TEST(Frame, HelpAndVersionAnswerOnStandardOutputWithStatusZero) {
    const struct {
        std::vector<std::string> arguments;
        std::string standardOutput;
    } cases[] = {
        {{"--help"}, quillery::helpText()},
        {{"-h"}, quillery::helpText()},
        {{"transcribe", "--help"}, quillery::helpText()},  // never a usage error, never work
        {{"align", "--audio", "missing.wav", "-h"}, quillery::helpText()},
        {{"--version"}, "quillery-transcribe " QUILLERY_VERSION "\n"},
        {{"frobnicate", "--version"}, "quillery-transcribe " QUILLERY_VERSION "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const auto [status, standardOutput] = runFrameHere(c.arguments);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(standardOutput, c.standardOutput);
    }
    // Every option the program reads is in the help, with its line of description.
    for (const char* option :
         {"--audio", "--transcript", "--output-format", "--output-dir", "--max-line-width",
          "--max-line-count", "--max-caption-seconds", "--word-timestamps", "--locale",
          "--no-align", "--model", "--recognizer ", "--recognizer-model", "--progress", "--quiet",
          "--install", "--cpu-only", "--help", "--version"}) {
        // The leading space makes the name begin a word in the help. The trailing space in
        // "--recognizer " keeps it from being satisfied by --recognizer-model alone.
        EXPECT_NE(quillery::helpText().find(std::string(" ") + option), std::string::npos)
            << option;
    }
}

TEST(OutputRequest, RequestsThatCannotBeMetAreRefusedWithTheirReason) {
    // In the collision row in/a.mov and a.wav share the stem a, and with no format named the
    // result is a.json, so both lead to out/a.json. The b.wav between them shows that the clash is
    // found among inputs that are not neighbours.
    const struct {
        std::vector<std::string> arguments;
        std::string reason;
    } cases[] = {
        {{"--audio", "a.mov", "--audio", "b.wav"}, "several inputs need --output-dir"},
        {{"--audio", "a.mov", "--output-format", "srt,vtt"},
         "several output formats need --output-dir"},
        {{"--audio", "a.mov", "--output-format", "all"},
         "several output formats need --output-dir"},
        {{"--audio", "a.mov", "--output-format", "srt", "--output-format", "docx"},
         "unknown output format docx (json, srt, vtt, txt, tsv or all)"},
        {{"--audio", "in/a.mov", "--audio", "b.wav", "--audio", "a.wav", "--output-dir", "out"},
         "in/a.mov and a.wav would both be written to out/a.json"},
        {{"--audio", "a.mov", "--max-line-width", "0"},
         "--max-line-width takes a whole number from 1 to 200, not 0"},
        {{"--audio", "a.mov", "--max-line-count", "1.5"},
         "--max-line-count takes a whole number from 1 to 10, not 1.5"},
        {{"--audio", "a.mov", "--max-caption-seconds", "x"},
         "--max-caption-seconds takes a number from 1 to 3600, not x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        std::vector<std::string> arguments = {"prog", "transcribe"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const CommandLine line(arguments);
        // All the inputs are gathered first, because their number is what tells readOutputRequest
        // whether one result or several are asked for.
        const auto media = line.options("--audio");
        try {
            // The inner call runs first, so a row may be refused by either function: by the
            // reading of the options, or by the comparison of the result paths that follows it.
            quillery::refuseCollidingResults(media,
                                             quillery::readOutputRequest(line, media.size()));
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            // The whole reason is compared, not a part of it. An exception of a type other than
            // std::invalid_argument is not caught here and fails the test.
            EXPECT_EQ(error.what(), c.reason);
        }
    }
}

// The program itself: a refused command line ends it with status 2 and one line on standard
// error, before any work (the media do not exist: work would fail with status 1), the command's
// usage first; an answer to --version is on standard output with status 0.
TEST(Frame, ARunEndsWithTheStatusAndTheMessageOfItsAnswer) {
    // The two docx rows are also incomplete commands: the first names no --audio, the second no
    // transcript. The usage is expected, not the message about the format. In the last row
    // --version is answered although the command is unknown.
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string standardOutput;
        std::string message;  // on standard error, after the program's name
    } cases[] = {
        {{}, 2, "", quillery::kGeneralUsage},
        {{"frobnicate", "--progress"}, 2, "", quillery::kGeneralUsage},
        {{"transcribe", "--audio", "a.mov", "--output-format", "srt,vtt"},
         2,
         "",
         "several output formats need --output-dir"},
        {{"transcribe", "--output-format", "docx"}, 2, "", quillery::kTranscribeUsage},
        {{"align", "--audio", "a.mov", "--output-format", "docx"}, 2, "", quillery::kAlignUsage},
        {{"frobnicate", "--version"}, 0, "quillery-transcribe " QUILLERY_VERSION "\n", ""},
    };
    for (const auto& c : cases) {
        // front() must not be called on an empty vector, and the first row has no arguments.
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.front());
        const auto result = platform::runProcess(QUILLERY_TRANSCRIBE_PATH, c.arguments);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.standardOutput, c.standardOutput);
        // The complete standard error is compared, so an extra line fails as well. An empty
        // message stands for no output at all, without even the program's name.
        EXPECT_EQ(result.standardError,
                  c.message.empty() ? "" : "quillery-transcribe: " + c.message + "\n");
    }
}

TEST(CommandLine, RepeatedOptionsGiveEveryValueInOrder) {
    // The first --audio takes a.wav, the second takes the third --audio as its value, and the last
    // has nothing after it. An argument taken as a value is not read again as an option, or x
    // would be a value too.
    CommandLine line(
        {"prog", "transcribe", "--audio", "a.wav", "--audio", "--audio", "x", "--audio"});
    EXPECT_EQ(line.options("--audio"), (std::vector<std::string>{"a.wav", "--audio"}));
    EXPECT_EQ(line.option("--audio"), "a.wav");  // the first, as before
    EXPECT_TRUE(line.options("--output-format").empty());
}

TEST(Frame, SelftestPrintsOkThroughASymbolicLinkToo) {
    // The process id keeps test runs that share the temporary folder from using the same link.
    const auto link = fs::temp_directory_path() / ("qt-link-" + std::to_string(::getpid()));
    fs::create_symlink(QUILLERY_TRANSCRIBE_PATH, link);
    // The second round starts the same program from the temporary folder, so the self-test must
    // not depend on the folder it was called through.
    for (const auto& program : {fs::path(QUILLERY_TRANSCRIBE_PATH), link}) {
        auto result = platform::runProcess(program, {"selftest"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.standardOutput, "selftest ok\n");
        EXPECT_EQ(result.standardError, "");
    }
    // This removes the link itself, not the program it points to.
    fs::remove(link);
}

}  // namespace

namespace {

TEST(ThreadsOption, IsAWholeNumberFromOneToTheMost) {
    // The limits are tested on both sides: 1 and 1024 pass, 0 and 1025 do not. The twenty nines
    // exceed 64 bits and must be refused, not wrapped to a smaller number. A space before the
    // digits or a letter after them spoils the value too.
    const struct {
        std::vector<std::string> arguments;
        std::optional<unsigned> threads;  // none: no option
        bool refused;
    } cases[] = {
        {{}, std::nullopt, false},
        {{"--threads", "1"}, 1, false},
        {{"--threads", "16"}, 16, false},
        {{"--threads", "1024"}, 1024, false},
        {{"--threads", "0"}, std::nullopt, true},
        {{"--threads", "1025"}, std::nullopt, true},
        {{"--threads", "-2"}, std::nullopt, true},
        {{"--threads", "4x"}, std::nullopt, true},
        {{"--threads", " 4"}, std::nullopt, true},
        {{"--threads", ""}, std::nullopt, true},
        {{"--threads", "99999999999999999999"}, std::nullopt, true},
        {{"--threads", "--progress"}, std::nullopt, true},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"prog", "align"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const CommandLine line(arguments);
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.back());
        if (c.refused) {
            try {
                quillery::threadsOption(line);
                ADD_FAILURE() << "accepted";
            } catch (const quillery::ExitStatusError& error) {
                EXPECT_EQ(error.status(), quillery::kUsageStatus);
            }
        } else {
            // Without the option the answer is an empty optional, not a default. The number used
            // in that case is chosen by threadsOrFail, tested below.
            EXPECT_EQ(quillery::threadsOption(line), c.threads);
        }
    }
}

TEST(ThreadsOption, TheRunsThreadsAreTheOptionsElseTheCoresAllowed) {
    // The expected default is asked of the machine, so the first row holds for any number of
    // cores. The 5 must come back as it is, even where fewer cores are allowed.
    const struct {
        std::vector<std::string> arguments;
        unsigned threads;
    } cases[] = {
        {{"prog", "transcribe"}, platform::coresAllowed()},
        {{"prog", "transcribe", "--threads", "5"}, 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quillery::threadsOrFail(CommandLine(c.arguments)), c.threads)
            << c.arguments.back();
    }
}

TEST(ThreadsOption, ABadValueIsAUsageErrorOfTranscribeAndAlign) {
    const std::string message =
        "quillery-transcribe: --threads takes a whole number from 1 to 1024, not 0\n";
    // Each command line is complete but for the thread count, so the status 2 can be put down to
    // --threads. Both commands must give the same message.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"transcribe", "--audio", "x.wav", "--threads", "0"},
          std::vector<std::string>{"align", "--audio", "x.wav", "--transcript", "x.json",
                                   "--threads", "0"}}) {
        const auto result = platform::runProcess(QUILLERY_TRANSCRIBE_PATH, arguments);
        EXPECT_EQ(result.status, 2) << arguments[0];
        EXPECT_EQ(result.standardError, message);
        EXPECT_EQ(result.standardOutput, "");
    }
}

}  // namespace
