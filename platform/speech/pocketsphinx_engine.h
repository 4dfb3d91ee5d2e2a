#pragma once

#include <filesystem>

#include "platform/speech/speech_engine.h"

namespace platform::speech {

// PocketSphinx with the acoustic model, language model and dictionary of each known locale under
// `modelRoot`. Long audio is cut at pauses into utterances that are decoded in parallel, one
// decoder per core, and delivered in audio order.
std::unique_ptr<SpeechEngine> makePocketSphinxEngine(
    const std::filesystem::path& modelRoot = "/usr/share/pocketsphinx/model",
    unsigned decoders = 0 /* one per core */);

}  // namespace platform::speech
