#include "transcribe-cli/recognition/assets_command.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files/descriptor_writes.h"
#include "platform/process/run_process.h"
#include "speech/whisper/model_location.h"
#include "speech/whisper/prompt.h"
#include "speech/whisper/vocabulary.h"
#include "transcribe-cli/frame/output.h"
#include "transcribe-cli/recognition/recognizer.h"

namespace quillery {

namespace whisper = speech::whisper;
using foundation::Json;

namespace {

// The model-fetch tool's status when the package index could not be reached: it has said so in
// one line, and the machine keeps the recogniser it has.
constexpr int kFetchUnreachableStatus = 3;

Json modelReport(const whisper::ModelLocation& location) {
    Json lookedIn = Json::array();
    for (const auto& folder : location.lookedIn) {
        lookedIn.push_back(folder.string());
    }
    Json report{{"name", location.name}, {"lookedIn", lookedIn}, {"found", nullptr}};
    if (location.folder) {
        report["found"] = location.folder->string();
        report["languages"] =
            whisper::supportedLanguages(whisper::Vocabulary::loadFrom(*location.folder));
    }
    return report;
}

// Runs the model-fetch tool that lies in tools/ beside the executable (in an installation as in
// the build), into the cache folder the programs look in.
void fetchModel(const whisper::ModelPlaces& places, const whisper::PinnedModel& model) {
    if (!places.executableFolder) {
        throw std::runtime_error(
            "the model-fetch tool cannot be found: the program's own "
            "folder is unknown");
    }
    const auto tool = *places.executableFolder / "tools" / "fetch-models";
    std::vector<std::string> arguments = {"--model", model.name, "--quiet"};
    if (places.cacheHome) {
        arguments.insert(arguments.end(),
                         {"--cache", (*places.cacheHome / "Quillery" / "models").string()});
    }
    const auto result = platform::runProcess(tool.string(), arguments);
    std::istringstream lines(result.standardError);
    std::string lastLine;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
            lastLine = line;
        }
    }
    if (result.status == kFetchUnreachableStatus) {
        platform::writeToStandardError(lastLine + "\n");
        return;
    }
    if (result.status < 0) {
        throw std::runtime_error("the model-fetch tool " + tool.string() + " could not be started");
    }
    if (result.status != 0) {
        throw std::runtime_error(lastLine.empty()
                                     ? "the model-fetch tool " + tool.string() +
                                           " failed with status " + std::to_string(result.status)
                                     : lastLine);
    }
}

}  // namespace

CommandHandler assetsCommand(RecognizerChoice& recognizers) {
    return {
        "assets", true, [&recognizers](const Invocation& invocation) {
            const auto& line = invocation.commandLine;
            ProgressLine progress(line.flag(kProgressFlag));
            const auto locale = line.option("--locale").value_or("en_US");
            // A folder of one's own is used as it is: nothing to fetch for it. The
            // recogniser is chosen, and the model looked for, once the model is there.
            if (line.flag(kInstallFlag) && !line.option(kRecognizerModelOption)) {
                fetchModel(RecognizerChoice::modelPlaces(line), whisper::defaultPinnedModel());
            }
            auto& engine = recognizers.engine(invocation);
            if (line.flag(kInstallFlag)) {
                Recognizer::install(engine, locale, progress.callback());
            }
            const auto [matched, status] = Recognizer::status(engine, locale);
            printJSON({{"locale", matched},
                       {"status", status},
                       {"recognizerModel", modelReport(recognizers.modelLocation(invocation))}});
        }};
}

}  // namespace quillery
