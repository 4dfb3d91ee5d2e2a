#pragma once

#include <map>
#include <memory>
#include <string_view>

#include "platform/speech/speech_engine.h"
#include "speech/engine_registry.h"
#include "speech/whisper/model_location.h"
#include "transcribe-cli/frame/frame.h"

namespace quillery {

// The recogniser a command line asks for: `--recognizer <name>` of one of the registered engines
// (whisper or pocketsphinx), by default the first whose model is found (Whisper's in
// `--recognizer-model <folder>`, else the model cache, else the models beside the executable;
// PocketSphinx's come with the system). Made once, on first use.
class RecognizerChoice {
  public:
    // Throws ExitStatusError: status 2 for an unknown recogniser, 4 for one asked for (or given
    // a model folder) without its model; a model that is present but unusable throws its
    // ModelError (status 1).
    platform::speech::SpeechEngine& engine(const Invocation& invocation);

    // Where the command line's recogniser models are looked for.
    static speech::whisper::ModelPlaces modelPlaces(const CommandLine& line);
    // Where the Whisper model was found or looked for; looked up (and its pinned hashes checked)
    // once, on first use. Throws the ModelError of a model whose bytes are not the pinned ones.
    const speech::whisper::ModelLocation& modelLocation(const Invocation& invocation);

  private:
    // The engine's model, looked up once.
    const speech::whisper::ModelLocation& modelLocation(const speech::EngineRegistration& engine,
                                                        const Invocation& invocation);

    std::unique_ptr<platform::speech::SpeechEngine> engine_;
    std::map<std::string_view, speech::whisper::ModelLocation> locations_;
};

}  // namespace quillery
