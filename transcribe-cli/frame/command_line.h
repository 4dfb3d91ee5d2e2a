#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillery {

// The program's arguments, the program path included, read the one way every command reads them.
class CommandLine {
  public:
    explicit CommandLine(std::vector<std::string> arguments);
    CommandLine(int argc, char** argv);

    // The argument after the first one equal to `name`, whatever it looks like; nothing when
    // `name` is absent or its first occurrence is the last argument.
    std::optional<std::string> option(const std::string& name) const;

    // --- Repeatable options (several inputs, several output formats) ---
    // The value after every occurrence of `name`, in order; an occurrence taken as the value of
    // the one before it is a value, not another occurrence.
    std::vector<std::string> options(const std::string& name) const;
    // --- end of repeatable options ---

    // True when any argument equals `name`, also one consumed as an option's value.
    bool flag(const std::string& name) const;

    // The second argument (the first after the program path), or empty.
    std::string command() const;

  private:
    std::vector<std::string> arguments_;
};

inline constexpr const char* kProgressFlag = "--progress";
inline constexpr const char* kNoAlignFlag = "--no-align";
// Word edges from the CTC aligner alone, without the HMM aligner's refinement.
inline constexpr const char* kNoRefineFlag = "--no-refine";
inline constexpr const char* kInstallFlag = "--install";
inline constexpr const char* kCpuOnlyFlag = "--cpu-only";
// A folder of the recogniser's model layout, used as it is in place of the pinned model.
inline constexpr const char* kRecognizerOption = "--recognizer";
inline constexpr const char* kRecognizerModelOption = "--recognizer-model";

// --- Output files, help and the terminal progress line ---
inline constexpr const char* kOutputFormatOption = "--output-format";
inline constexpr const char* kOutputDirOption = "--output-dir";
inline constexpr const char* kMaxLineWidthOption = "--max-line-width";
inline constexpr const char* kMaxLineCountOption = "--max-line-count";
inline constexpr const char* kMaxCaptionSecondsOption = "--max-caption-seconds";
inline constexpr const char* kWordTimestampsFlag = "--word-timestamps";
inline constexpr const char* kQuietFlag = "--quiet";
inline constexpr const char* kHelpFlag = "--help";
inline constexpr const char* kShortHelpFlag = "-h";
inline constexpr const char* kVersionFlag = "--version";
// --- end of output files, help and the terminal progress line ---

// `--threads N`: how many threads the run's computing may use (recognition and the acoustic
// model together); by default the cores the process may run on.
inline constexpr const char* kThreadsOption = "--threads";
inline constexpr unsigned kMostThreads = 1024;
// The `--threads` value, nothing when the option is absent. Throws ExitStatusError with the
// usage status unless it is a whole number from 1 to kMostThreads.
std::optional<unsigned> threadsOption(const CommandLine& commandLine);
// The threads the run may compute on: `--threads`, else the cores the process may run on; a bad
// value ends the run through `fail` with the usage status.
unsigned threadsOrFail(const CommandLine& commandLine);

// Where the running executable lies, symbolic links resolved, without its file name.
// `argv0` stands in when the platform cannot tell.
std::filesystem::path findExecutableDir(const std::string& argv0);

// The acoustic model location: `--model` as a path (relative to the working directory), else
// the bundled model beside the executable.
std::filesystem::path findModelURL(const CommandLine& commandLine,
                                   const std::filesystem::path& executableDir);

}  // namespace quillery
