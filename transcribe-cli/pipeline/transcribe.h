#pragma once

#include <filesystem>
#include <string>

#include "foundation/json.h"
#include "platform/speech/speech_engine.h"
#include "transcribe-cli/frame/frame.h"
#include "transcribe-cli/progress/progress_line.h"
#include "transcribe-cli/recognition/recognizer_choice.h"

namespace quillery {

// Media file in, transcript document out: audio preparation, recognition, then (when `align`)
// forced alignment of every segment. The temporary audio file is removed on every way out.
foundation::Json transcribe(platform::speech::SpeechEngine& engine,
                            const std::filesystem::path& media, const std::string& localeId,
                            bool align, const std::filesystem::path& model,
                            const StageProgress& progress);

// "transcribe": prints the transcript document of `--audio`.
CommandHandler transcribeCommand(RecognizerChoice& recognizers);

}  // namespace quillery
