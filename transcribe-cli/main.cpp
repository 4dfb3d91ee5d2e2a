#include "transcribe-cli/ctc/selftest_command.h"
#include "transcribe-cli/frame/frame.h"
#ifdef QUILLERY_WITH_MODEL_RUNTIME
#include "transcribe-cli/align/alignment_commands.h"
#endif

int main(int argc, char** argv) {
    using namespace quillery;
    const std::vector<CommandHandler> handlers = {
#ifdef QUILLERY_WITH_MODEL_RUNTIME
        alignCommand(),
        selftestCommand(modelCheck),
        referenceCommand(),
#else
        selftestCommand(),
#endif
    };
    return runFrame(argc, argv, handlers);
}
