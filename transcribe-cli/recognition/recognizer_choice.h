#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/speech/speech_engine.h"
#include "speech/whisper/model_location.h"
#include "transcribe-cli/frame/frame.h"

namespace quillery {

// The recogniser a command line asks for: `--recognizer whisper|pocketsphinx`, by default Whisper
// when its model is found (`--recognizer-model <folder>`, else the model cache, else the models
// beside the executable) and PocketSphinx otherwise. Made once, on first use.
class RecognizerChoice {
  public:
    // Throws ExitStatusError: status 2 for an unknown recogniser, 4 for Whisper asked for
    // without its model; a model that is present but unusable throws its ModelError (status 1).
    platform::speech::SpeechEngine& engine(const Invocation& invocation);

    // Where the command line's Whisper model is looked for.
    static platform::speech::whisper::ModelPlaces modelPlaces(const CommandLine& line);
    // Where it was found or looked for; looked up (and its pinned hashes checked) once, on first
    // use. Throws the ModelError of a model whose bytes are not the pinned ones.
    const platform::speech::whisper::ModelLocation& modelLocation(const Invocation& invocation);

  private:
    std::unique_ptr<platform::speech::SpeechEngine> whisper_;
    std::optional<platform::speech::whisper::ModelLocation> location_;
};

}  // namespace quillery
