#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/speech/speech_engine.h"

namespace platform::speech::whisper {

struct WhisperEngineSettings {
    std::filesystem::path modelFolder;
    unsigned threads = 0;  // 0: the process's core budget
};

// The Whisper encoder-decoder: long audio is cut at pauses into windows of at most the model's
// 30 s, which are decoded in parallel and delivered in audio order, each window's words with the
// model's case and punctuation. The vocabulary is read at once (it tells the locales); the
// network when the first transcriber is made. Throws ModelError when the folder is unusable.
std::unique_ptr<SpeechEngine> makeWhisperEngine(WhisperEngineSettings settings);

}  // namespace platform::speech::whisper
