/*
 * Builds the table of commands and hands it to runFrame, whose result becomes the exit status.
 * Without QUILLERY_WITH_MODEL_RUNTIME the table holds just the self-test and assets commands.
 */
#include "transcribe-cli/frame/frame.h"
#include "transcribe-cli/recognition/assets_command.h"
#include "transcribe-cli/recognition/recognizer_choice.h"
#include "transcribe-cli/selftest/selftest_command.h"
#ifdef QUILLERY_WITH_MODEL_RUNTIME
#include "transcribe-cli/commands/align_command.h"
#include "transcribe-cli/commands/reference_command.h"
#include "transcribe-cli/pipeline/transcribe.h"
#endif

int main(int argc, char** argv) {
    using namespace quillery;
    // Declared before the handlers because the transcribe handler keeps a reference to it while
    // runFrame runs.
    RecognizerChoice recognizers;
    const std::vector<CommandHandler> handlers = {
#ifdef QUILLERY_WITH_MODEL_RUNTIME
        alignCommand(),
        selftestCommand(),
        referenceCommand(),
        transcribeCommand(recognizers),
#else
        selftestCommand(),
#endif
        assetsCommand(recognizers),
    };
    return runFrame(argc, argv, handlers);
}
