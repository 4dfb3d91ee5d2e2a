#pragma once

#include "transcribe-cli/frame/frame.h"

namespace quillery {

// "align": re-times a transcript document against a media file and prints it.
CommandHandler alignCommand();

}  // namespace quillery
