#include <chrono>

#include "foundation/files.h"
#include "foundation/rounding.h"
#include "foundation/stopwatch.h"
#include "transcribe-cli/align/aligner.h"
#include "transcribe-cli/align/alignment_commands.h"
#include "transcribe-cli/frame/output.h"

namespace quillery {

using foundation::Json;

namespace {

// The transcript as a JSON value. Only an object or an array may stand at the top level.
Json readTranscript(const std::filesystem::path& file) {
    const auto text = foundation::readFile(file);
    Json parsed;
    try {
        parsed = Json::parse(text);
    } catch (const Json::parse_error& error) {
        throw std::runtime_error("the transcript is not valid JSON: " + std::string(error.what()));
    }
    if (!parsed.is_structured()) {
        throw std::runtime_error(
            "the transcript is not valid JSON: a single value stands at its top level");
    }
    return parsed;
}

void runAlign(const Invocation& invocation) {
    const auto audio = invocation.commandLine.option("--audio");
    const auto transcript = invocation.commandLine.option("--transcript");
    if (!audio || !transcript) {
        fail(kAlignUsage, kUsageStatus);
    }
    const auto started = std::chrono::steady_clock::now();
    Aligner aligner(invocation.modelURL);
    const auto samples = Aligner::decode(*audio);
    Json document = readTranscript(*transcript);
    if (!document.is_object()) {
        fail("the transcript is not a JSON object");
    }
    Json statistics = aligner.retime(document, samples);
    statistics["model"] = invocation.modelURL.filename().string();
    statistics["variant"] = aligner.variant();
    statistics["computeUnits"] = "all";
    statistics["audioSeconds"] =
        foundation::roundTo(static_cast<double>(samples.size()) / Aligner::sampleRate, 3);
    statistics["wallSeconds"] = foundation::roundTo(foundation::secondsSince(started), 3);
    Json stats = document.contains("stats") && document["stats"].is_object() ? document["stats"]
                                                                             : Json::object();
    stats["aligner"] = std::move(statistics);
    document["stats"] = std::move(stats);
    printJSON(document);
}

}  // namespace

CommandHandler alignCommand() {
    return {"align", false, runAlign};
}

}  // namespace quillery
