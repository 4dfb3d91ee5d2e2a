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
    // Asynchronous commands run as the process's one background task; the main thread parks.
    bool asynchronous = false;
    std::function<void(const Invocation&)> run;
};

// Determines the start-up values, dispatches to the handler named by the second argument and
// turns every failure into a message and an exit status. Returns the status of a synchronous
// command that succeeded; asynchronous commands and failures end the process themselves.
int runFrame(int argc, char** argv, const std::vector<CommandHandler>& handlers);

}  // namespace quillery
