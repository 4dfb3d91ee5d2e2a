/*
 * Gathers the failure messages of the built-in checks and reports them as one error, or prints a
 * line of success. The model's check takes part only in builds with the model runtime.
 */
#include "transcribe-cli/selftest/selftest_command.h"

#include "transcribe-cli/ctc/ctc.h"
#include "transcribe-cli/frame/output.h"
#ifdef QUILLERY_WITH_MODEL_RUNTIME
#include "transcribe-cli/commands/model_check.h"
#endif

namespace quillery {
namespace {

std::vector<std::string> allFailures(const Invocation& invocation) {
    auto failures = CTC::selfTest();
#ifdef QUILLERY_WITH_MODEL_RUNTIME
    // Runs even when the text checks failed, so that one run reports both.
    const auto modelFailures = modelCheck(invocation);
    failures.insert(failures.end(), modelFailures.begin(), modelFailures.end());
#else
    (void)invocation;
#endif
    return failures;
}

void runSelftest(const Invocation& invocation) {
    const auto failures = allFailures(invocation);
    if (!failures.empty()) {
        std::string message;
        for (const auto& failure : failures) {
            // Failures "a" and "b" become "a; b".
            message += (message.empty() ? "" : "; ") + failure;
        }
        fail(message);
    }
    printText("selftest ok\n");
}

}  // namespace

CommandHandler selftestCommand() {
    return {"selftest", false, runSelftest};
}

}  // namespace quillery
