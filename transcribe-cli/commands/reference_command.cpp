/*
 * Runs the acoustic model over one audio file and prints the result as JSON, under the argmax and
 * maxLP keys that modelCheck reads.
 */
#include "transcribe-cli/commands/reference_command.h"

#include "foundation/rounding.h"
#include "platform/process/cores_allowed.h"
#include "transcribe-cli/align/acoustic_model_runner.h"
#include "transcribe-cli/align/audio_preparation.h"
#include "transcribe-cli/frame/output.h"

namespace quillery {

using foundation::Json;

namespace {

void runReference(const Invocation& invocation) {
    const auto audio = invocation.commandLine.option("--audio");
    if (!audio) {
        fail(kReferenceUsage, kUsageStatus);
    }
    Aligner aligner(invocation.modelURL, {.threads = platform::coresAllowed()});
    const auto fingerprint = aligner.fingerprint(AudioPreparation::decode(*audio));
    Json maxLP = Json::array();
    for (float value : fingerprint.maxLP) {
        // Rounding to four decimals moves a value by about 0.00005 at most, far less than the mean
        // difference of 0.05 that modelCheck accepts.
        maxLP.push_back(foundation::roundTo(static_cast<double>(value), 4));
    }
    printJSON(
        Json{{"variant", aligner.variant()}, {"argmax", fingerprint.argmax}, {"maxLP", maxLP}});
}

}  // namespace

CommandHandler referenceCommand() {
    return {"reference", false, runReference};
}

}  // namespace quillery
