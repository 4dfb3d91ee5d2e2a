#pragma once

#include <functional>
#include <memory>

#include "platform/speech/speech_engine.h"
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

  private:
    std::unique_ptr<platform::speech::SpeechEngine> whisper_;
};

}  // namespace quillery
