#include "platform/speech/speech_engine.h"
#include "transcribe-cli/frame/frame.h"
#include "transcribe-cli/recognition/assets_command.h"
#include "transcribe-cli/selftest/selftest_command.h"
#ifdef QUILLERY_WITH_MODEL_RUNTIME
#include "transcribe-cli/align/align_command.h"
#include "transcribe-cli/align/reference_command.h"
#include "transcribe-cli/pipeline/transcribe.h"
#endif

int main(int argc, char** argv) {
    using namespace quillery;
    auto& speech = platform::speech::systemSpeechEngine();
    const std::vector<CommandHandler> handlers = {
#ifdef QUILLERY_WITH_MODEL_RUNTIME
        alignCommand(),        selftestCommand(), referenceCommand(), transcribeCommand(speech),
#else
        selftestCommand(),
#endif
        assetsCommand(speech),
    };
    return runFrame(argc, argv, handlers);
}
