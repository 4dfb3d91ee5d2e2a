#pragma once

#include "transcribe-cli/frame/frame.h"
#include "transcribe-cli/recognition/recognizer_choice.h"

namespace quillery {

// "assets": reports, and with --install first installs, the speech assets of a locale.
CommandHandler assetsCommand(RecognizerChoice& recognizers);

}  // namespace quillery
