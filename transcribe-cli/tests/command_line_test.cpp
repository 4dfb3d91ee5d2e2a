#include "transcribe-cli/frame/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/run_process.h"
#include "transcribe-cli/frame/output.h"

using quillery::CommandLine;
namespace fs = std::filesystem;

namespace {

TEST(CommandLine, OptionTakesTheArgumentAfterTheFirstOccurrenceWhateverItIs) {
    CommandLine line({"prog", "transcribe", "--audio", "--progress", "--audio", "b.wav"});
    EXPECT_EQ(line.option("--audio"), "--progress");
    EXPECT_TRUE(line.flag("--progress"));  // consumed as a value, still a flag
    EXPECT_FALSE(line.flag("--no-align"));
    EXPECT_EQ(line.command(), "transcribe");
}

TEST(CommandLine, OptionAsTheLastArgumentOrAbsentHasNoValue) {
    EXPECT_FALSE(CommandLine({"prog", "transcribe", "--audio"}).option("--audio"));
    EXPECT_FALSE(CommandLine({"prog", "transcribe"}).option("--audio"));
    EXPECT_FALSE(CommandLine({"prog", "transcribe", "--AUDIO", "x"}).option("--audio"));
    // A later occurrence is never looked at.
    EXPECT_FALSE(CommandLine({"prog", "--audio", "x", "--audio"}).option("--missing"));
    EXPECT_EQ(CommandLine({"prog"}).command(), "");
}

TEST(ModelURL, RelativeModelIsTakenFromTheWorkingDirectory) {
    const auto saved = fs::current_path();
    fs::current_path("/usr");
    auto url =
        quillery::findModelURL(CommandLine({"p", "align", "--model", "m.mlmodelc"}), "/opt/x");
    fs::current_path(saved);
    EXPECT_EQ(url, fs::path("/usr/m.mlmodelc"));
    EXPECT_EQ(quillery::findModelURL(CommandLine({"p", "align"}), "/opt/x"),
              fs::path("/opt/x/models/Wav2Vec2Aligner.mlmodelc"));
}

TEST(ExecutableDir, IsTheFolderOfTheRealExecutable) {
    EXPECT_EQ(quillery::findExecutableDir("ignored"),
              fs::canonical("/proc/self/exe").parent_path());
}

TEST(Serialise, RefusesValuesJSONCannotCarry) {
    using foundation::Json;
    EXPECT_FALSE(quillery::serialise(Json{{"x", std::nan("")}}));
    EXPECT_FALSE(quillery::serialise(Json{{"x", "\xff"}}));
    EXPECT_EQ(quillery::serialise(Json{{"b", 1}, {"a", 0.1}}), "{\n  \"a\": 0.1,\n  \"b\": 1\n}");
}

struct RunCase {
    std::vector<std::string> arguments;
    int status;
    std::string standardError;
};

TEST(Frame, UsageErrorsExitWithTwoAndPrintNothingOnStandardOutput) {
    const std::string general =
        std::string("quillery-transcribe: ") + quillery::kGeneralUsage + "\n";
    const RunCase cases[] = {
        {{}, 2, general},
        {{"--audio", "x", "transcribe"}, 2, general},
        {{"Selftest"}, 2, general},
        {{"frobnicate", "--progress"}, 2, general},
    };
    for (const auto& c : cases) {
        auto result = platform::runProcess(QUILLERY_TRANSCRIBE_PATH, c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments.size();
        EXPECT_EQ(result.standardError, c.standardError);
        EXPECT_EQ(result.standardOutput, "");
    }
}

TEST(Frame, SelftestPrintsOkThroughASymbolicLinkToo) {
    const auto link = fs::temp_directory_path() / ("qt-link-" + std::to_string(::getpid()));
    fs::create_symlink(QUILLERY_TRANSCRIBE_PATH, link);
    for (const auto& program : {fs::path(QUILLERY_TRANSCRIBE_PATH), link}) {
        auto result = platform::runProcess(program, {"selftest"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.standardOutput, "selftest ok\n");
        EXPECT_EQ(result.standardError, "");
    }
    fs::remove(link);
}

}  // namespace

namespace {

TEST(ThreadsOption, IsAWholeNumberFromOneToTheMost) {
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
            EXPECT_EQ(quillery::threadsOption(line), c.threads);
        }
    }
}

TEST(ThreadsOption, ABadValueIsAUsageErrorOfTranscribeAndAlign) {
    const std::string message =
        "quillery-transcribe: --threads takes a whole number from 1 to 1024, not 0\n";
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
