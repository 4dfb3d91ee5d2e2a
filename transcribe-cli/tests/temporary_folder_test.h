#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/uuid.h"
#include "platform/process/run_process.h"

namespace quillery::testing {

// A test in a folder of its own, with a "tmp" folder inside that is $TMPDIR (for this process
// and for the program run as a child), so that every leftover temporary file shows.
class TemporaryFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("quillery-test-" + foundation::makeUUID());
        tmp_ = dir_ / "tmp";
        std::filesystem::create_directories(tmp_);
        setenv("TMPDIR", tmp_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TMPDIR");
        std::filesystem::remove_all(dir_);
    }

    bool temporaryFolderIsEmpty() const { return std::filesystem::is_empty(tmp_); }

    // What the temporary folder holds, for failure messages.
    std::string temporaryFolderListing() const {
        std::string names;
        for (const auto& entry : std::filesystem::directory_iterator(tmp_)) {
            names += entry.path().filename().string() + " ";
        }
        return names;
    }

    // The environment the program runs in: the test's TMPDIR and a plain PATH.
    std::vector<std::string> programEnvironment() const {
        return {"TMPDIR=" + tmp_.string(), "PATH=/usr/bin:/bin"};
    }

    // quillery-transcribe run with `arguments`, its output captured.
    platform::ProcessResult runProgram(const std::vector<std::string>& arguments) const {
        return runProgram(arguments, programEnvironment());
    }
    platform::ProcessResult runProgram(const std::vector<std::string>& arguments,
                                       std::vector<std::string> environment) const {
        platform::ProcessOptions options;
        options.environment = std::move(environment);
        options.timeoutSeconds = 300;
        return platform::runProcess(QUILLERY_TRANSCRIBE_PATH, arguments, options);
    }

    std::filesystem::path write(const std::string& name, const std::string& contents) const {
        const auto file = dir_ / name;
        std::ofstream(file) << contents;
        return file;
    }

    // A second of tone in the test's folder: recognition finds no speech in it, quickly.
    std::filesystem::path writeTone(const std::string& name) const {
        auto file = dir_ / name;
        EXPECT_EQ(
            platform::runProcess("/usr/bin/ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi",
                                                     "-i", "sine=frequency=440:duration=1", "-ar",
                                                     "16000", "-ac", "1", file.string()})
                .status,
            0);
        return file;
    }

    std::filesystem::path dir_;
    std::filesystem::path tmp_;
};

}  // namespace quillery::testing
