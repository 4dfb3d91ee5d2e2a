#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "transcribe-cli/frame/command_line.h"

namespace quillery {

// What every command handler is given: the start-up values, fixed before the command is read.
struct Invocation {
    std::filesystem::path executableDir;
    std::filesystem::path modelURL;
    CommandLine commandLine;
};

struct CommandHandler {
    std::string name;
    // A command that runs a speech engine: its failures end the process with their own exit
    // status, and its success ends the process at once.
    bool runsSpeechEngine = false;
    std::function<void(const Invocation&)> run;
};

// Determines the start-up values, dispatches to the handler named by the second argument and
// turns every failure into a message and an exit status. Returns the status of any other
// command that succeeded; a speech engine's command and failures end the process themselves.
int runFrame(int argc, char** argv, const std::vector<CommandHandler>& handlers);

}  // namespace quillery
