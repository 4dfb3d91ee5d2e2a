#pragma once

#include <filesystem>
#include <memory>

#include "platform/speech/speech_engine.h"

namespace speech::whisper {

// The Whisper encoder-decoder of a model folder: long audio is cut at pauses into windows of at
// most the model's 30 s, which are decoded in parallel and returned in audio order, each window's
// words with the model's case and punctuation. The vocabulary is read at once (it tells the
// locales); the network at the first question about its assets. Throws ModelError when the folder
// is unusable.
std::unique_ptr<platform::speech::SpeechEngine> makeWhisperEngine(
    const std::filesystem::path& modelFolder);

}  // namespace speech::whisper
