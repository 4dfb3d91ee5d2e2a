#pragma once

#include <filesystem>

#include "platform/speech/speech_engine.h"
#include "speech/pocketsphinx/decoder_settings.h"

namespace platform::speech {

// PocketSphinx with the acoustic model, language model and dictionary of each known locale under
// `modelRoot`. Long audio is cut at pauses into utterances that are decoded in parallel, one
// decoder per core, in two passes with a speaker adaptation between them, and delivered in
// audio order. Each utterance's words depend on the recording alone, not on the cores.
std::unique_ptr<SpeechEngine> makePocketSphinxEngine(
    const std::filesystem::path& modelRoot = "/usr/share/pocketsphinx/model",
    unsigned decoders = 0 /* one per core */,
    RecognitionSettings settings = defaultRecognitionSettings());

}  // namespace platform::speech
