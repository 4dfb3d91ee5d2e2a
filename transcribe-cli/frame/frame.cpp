#include "transcribe-cli/frame/frame.h"

#include <cstdlib>
#include <exception>

#include "platform/signals/interrupt_cleanup.h"
#include "transcribe-cli/frame/help.h"
#include "transcribe-cli/frame/output.h"

namespace quillery {
namespace {

// Call it only inside a catch block: the bare throw rethrows the current exception and terminates
// the program if there is none.
[[noreturn]] void failWithCurrentException(bool honourOwnStatus) {
    try {
        throw;
    } catch (const ExitStatusError& error) {
        fail(error.what(), honourOwnStatus ? error.status() : 1);
    } catch (const std::exception& error) {
        fail(error.what());
    } catch (...) {
        fail("unknown error");
    }
}

// A speech engine's command ends the process when it is done, with no static destructors run
// after it: an engine's own threads may still be winding down.
[[noreturn]] void runToTheEnd(const CommandHandler& handler, const Invocation& invocation) {
    try {
        handler.run(invocation);
    } catch (...) {
        failWithCurrentException(true);
    }
    std::_Exit(0);
}

}  // namespace

int runFrame(int argc, char** argv, const std::vector<CommandHandler>& handlers) {
    platform::installInterruptCleanup();
    CommandLine commandLine(argc, argv);
    // Asked for help or the version, the program does nothing else, whatever the command.
    if (commandLine.flag(kHelpFlag) || commandLine.flag(kShortHelpFlag)) {
        printText(helpText());
        return 0;
    }
    if (commandLine.flag(kVersionFlag)) {
        printText(versionText());
        return 0;
    }
    auto executableDir = findExecutableDir(argc > 0 ? argv[0] : "");
    Invocation invocation{executableDir, findModelURL(commandLine, executableDir), commandLine};
    const auto command = commandLine.command();
    for (const auto& handler : handlers) {
        if (handler.name != command) {
            continue;
        }
        if (handler.runsSpeechEngine) {
            runToTheEnd(handler, invocation);
        }
        try {
            handler.run(invocation);
        } catch (...) {
            failWithCurrentException(false);
        }
        return 0;
    }
    fail(kGeneralUsage, kUsageStatus);
}

}  // namespace quillery
