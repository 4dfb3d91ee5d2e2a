#pragma once

#include "platform/speech/speech_engine.h"
#include "transcribe-cli/frame/frame.h"

namespace quillery {

// "assets": reports, and with --install first installs, the speech assets of a locale.
CommandHandler assetsCommand(platform::speech::SpeechEngine& engine);

}  // namespace quillery
