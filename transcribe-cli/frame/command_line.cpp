/*
 * Answers questions about the command line by searching the raw arguments anew each time, matching
 * names as whole arguments. The thread count and the model path are built on those lookups, and
 * the model path falls back to a folder beside the executable.
 */
#include "transcribe-cli/frame/command_line.h"

#include <algorithm>
#include <string>

#include "platform/process/cores_allowed.h"
#include "platform/process/current_process.h"
#include "transcribe-cli/frame/output.h"

namespace quillery {

CommandLine::CommandLine(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

CommandLine::CommandLine(int argc, char** argv) : arguments_(argv, argv + argc) {}

// The first occurrence wins, and whatever follows it is the value: in "--audio --text a", the
// value of --audio is "--text". A name that comes last counts as not given.
std::optional<std::string> CommandLine::option(const std::string& name) const {
    auto found = std::find(arguments_.begin(), arguments_.end(), name);
    if (found == arguments_.end() || std::next(found) == arguments_.end()) {
        return std::nullopt;
    }
    return *std::next(found);
}

std::vector<std::string> CommandLine::options(const std::string& name) const {
    std::vector<std::string> values;
    for (size_t i = 0; i + 1 < arguments_.size(); ++i) {
        if (arguments_[i] == name) {
            // Stepping past the value keeps it from being read as a name in its turn: "--x --x a"
            // gives the single value "--x".
            values.push_back(arguments_[++i]);
        }
    }
    return values;
}

bool CommandLine::flag(const std::string& name) const {
    return std::find(arguments_.begin(), arguments_.end(), name) != arguments_.end();
}

std::string CommandLine::command() const {
    return arguments_.size() > 1 ? arguments_[1] : std::string();
}

std::optional<unsigned> threadsOption(const CommandLine& commandLine) {
    const auto value = commandLine.option(kThreadsOption);
    if (!value) {
        return std::nullopt;
    }
    unsigned threads = 0;
    // The limit of four characters keeps stoul from overflowing or throwing. Text that fails the
    // test leaves threads at 0, which the range check refuses together with a typed 0; "0008"
    // reads as 8.
    const bool digits =
        !value->empty() && value->size() <= 4 &&
        std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) {
        threads = static_cast<unsigned>(std::stoul(*value));
    }
    if (threads < 1 || threads > kMostThreads) {
        throw ExitStatusError("--threads takes a whole number from 1 to " +
                                  std::to_string(kMostThreads) + ", not " + oneLine(*value),
                              kUsageStatus);
    }
    return threads;
}

unsigned threadsOrFail(const CommandLine& commandLine) {
    try {
        return threadsOption(commandLine).value_or(platform::coresAllowed());
    } catch (const ExitStatusError& error) {
        fail(error.what(), error.status());
    }
}

std::filesystem::path findExecutableDir(const std::string& argv0) {
    std::filesystem::path executable = platform::currentExecutable().value_or(argv0);
    std::error_code error;
    auto resolved = std::filesystem::canonical(executable, error);
    // A path that cannot be resolved is used as it stands. Resolving follows symbolic links, so
    // starting through a link still leads to the real executable's folder, where findModelURL
    // looks for the default model.
    if (!error) {
        executable = resolved;
    }
    return executable.parent_path();
}

std::filesystem::path findModelURL(const CommandLine& commandLine,
                                   const std::filesystem::path& executableDir) {
    if (auto model = commandLine.option("--model")) {
        // A relative --model path is taken from the working directory, not from the executable's
        // folder.
        return std::filesystem::absolute(*model);
    }
    return executableDir / "models/Wav2Vec2Aligner.mlmodelc";
}

}  // namespace quillery
