// The helper's answers to --help and --version: printed, with status 0, before anything starts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/uuid.h"
#include "platform/process/run_process.h"

namespace fs = std::filesystem;

namespace {

TEST(HelperCommandLine, HelpAndVersionAnswerWithoutStartingTheHelper) {
    const struct {
        std::vector<std::string> arguments;
        std::string begins;
    } cases[] = {
        {{"--help"}, "usage: quillery-helper [--help] [--version]\n"},
        {{"-h"}, "usage: quillery-helper [--help] [--version]\n"},
        {{"--version"}, "quillery-helper " QUILLERY_VERSION "\n"},
    };
    for (const auto& c : cases) {
        const auto home = fs::temp_directory_path() / ("helper-help-" + foundation::makeUUID());
        fs::create_directories(home);
        platform::ProcessOptions options;
        // A display and a home: a helper that started would log, lock and show its icon.
        options.environment = {"HOME=" + home.string(), "PATH=/usr/bin:/bin", "DISPLAY=:99"};
        options.timeoutSeconds = 20;
        const auto result = platform::runProcess(QUILLERY_HELPER_PATH, c.arguments, options);
        EXPECT_EQ(result.status, 0) << c.arguments.front();
        EXPECT_TRUE(result.standardOutput.starts_with(c.begins)) << result.standardOutput;
        EXPECT_EQ(result.standardError, "");
        EXPECT_TRUE(fs::is_empty(home)) << "the helper started: " << c.arguments.front();
        fs::remove_all(home);
    }
}

}  // namespace
