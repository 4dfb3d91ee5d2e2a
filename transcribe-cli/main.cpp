#include "transcribe-cli/ctc/selftest_command.h"
#include "transcribe-cli/frame/frame.h"

int main(int argc, char** argv) {
    using namespace quillery;
    const std::vector<CommandHandler> handlers = {
        selftestCommand(),
    };
    return runFrame(argc, argv, handlers);
}
