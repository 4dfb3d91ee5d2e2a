#pragma once

#include <string>
#include <vector>

#include "transcribe-cli/frame/frame.h"

namespace quillery {

// The self test's check of the acoustic model: its fingerprint of "selftest.wav" against
// "selftest.json", both beside the model; nothing when either is missing. Never throws: every
// error becomes a message.
std::vector<std::string> modelCheck(const Invocation& invocation);

}  // namespace quillery
