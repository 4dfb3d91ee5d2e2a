#pragma once

#include <filesystem>
#include <memory>

#include "platform/speech/speech_engine.h"
#include "speech/pocketsphinx/decoder_settings.h"

namespace speech::pocketsphinx {

// PocketSphinx with the acoustic model, language model and dictionary of each known locale under
// `modelRoot`. Long audio is cut at pauses into utterances that are decoded in parallel, one
// decoder per thread of the request, in two passes with a speaker adaptation between them, and
// returned in audio order. Each utterance's words depend on the recording alone, not on the
// threads.
std::unique_ptr<platform::speech::SpeechEngine> makePocketSphinxEngine(
    const std::filesystem::path& modelRoot = "/usr/share/pocketsphinx/model",
    RecognitionSettings settings = defaultRecognitionSettings());

}  // namespace speech::pocketsphinx
