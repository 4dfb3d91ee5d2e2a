#include "transcribe-cli/recognition/recognizer_choice.h"

#include "speech/whisper/model_location.h"
#include "speech/whisper/whisper_engine.h"
#include "transcribe-cli/frame/output.h"
#include "transcribe-cli/recognition/recognizer.h"

namespace quillery {

platform::speech::SpeechEngine& RecognizerChoice::engine(const Invocation& invocation) {
    namespace whisper = platform::speech::whisper;
    if (whisper_) {
        return *whisper_;
    }
    const auto& line = invocation.commandLine;
    const auto asked = line.option(kRecognizerOption);
    if (asked && *asked != "whisper" && *asked != "pocketsphinx") {
        throw ExitStatusError("unknown recognizer " + *asked + " (whisper or pocketsphinx)",
                              kUsageStatus);
    }
    if (asked == "pocketsphinx") {
        return platform::speech::systemSpeechEngine();
    }
    const auto& location = modelLocation(invocation);
    if (!location.found()) {
        if (asked || line.option(kRecognizerModelOption)) {
            throw Recognizer::Failure::assetsUnavailable(location.notInstalledMessage());
        }
        return platform::speech::systemSpeechEngine();
    }
    whisper_ = whisper::makeWhisperEngine({*location.folder});
    return *whisper_;
}

platform::speech::whisper::ModelPlaces RecognizerChoice::modelPlaces(const CommandLine& line) {
    const auto explicitFolder = line.option(kRecognizerModelOption);
    return platform::speech::whisper::ModelPlaces::current(
        explicitFolder ? std::optional<std::filesystem::path>(*explicitFolder) : std::nullopt);
}

const platform::speech::whisper::ModelLocation& RecognizerChoice::modelLocation(
    const Invocation& invocation) {
    if (!location_) {
        location_ = platform::speech::whisper::locateModel(modelPlaces(invocation.commandLine));
    }
    return *location_;
}

}  // namespace quillery
