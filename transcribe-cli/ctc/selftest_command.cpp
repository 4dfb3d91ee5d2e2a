/*
 * Builds the synchronous selftest command, which runs the built-in checks, then the optional model
 * check, and joins their messages into one failure. fail ends the process, so the success line is
 * written only when both came back empty.
 */
#include "transcribe-cli/ctc/selftest_command.h"

#include <unistd.h>

#include "transcribe-cli/ctc/ctc.h"
#include "transcribe-cli/frame/output.h"

namespace quillery {

CommandHandler selftestCommand(SelftestCheck modelCheck) {
    return {"selftest", false, [modelCheck](const Invocation& invocation) {
                auto failures = CTC::selfTest();
                // A default-constructed check is empty, and calling it would throw.
                if (modelCheck) {
                    auto modelFailures = modelCheck(invocation);
                    failures.insert(failures.end(), modelFailures.begin(), modelFailures.end());
                }
                if (!failures.empty()) {
                    std::string message;
                    for (const auto& failure : failures) {
                        message += (message.empty() ? "" : "\n") + failure;
                    }
                    fail(message);
                }
                static constexpr char ok[] = "selftest ok\n";
                // The length leaves out the terminating null byte.
                [[maybe_unused]] auto written = ::write(STDOUT_FILENO, ok, sizeof ok - 1);
            }};
}

}  // namespace quillery
