#pragma once

#include <string>
#include <vector>

#include "transcribe-cli/frame/frame.h"

namespace quillery {

// "align": re-times a transcript document against a media file and prints it.
CommandHandler alignCommand();

// "reference": prints the acoustic model's fingerprint for an audio file.
CommandHandler referenceCommand();

// The acoustic model against "selftest.wav" and "selftest.json" beside it; nothing when either is
// missing. Never throws: every error becomes a message.
std::vector<std::string> modelCheck(const Invocation& invocation);

}  // namespace quillery
