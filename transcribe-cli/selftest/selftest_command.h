#pragma once

#include "transcribe-cli/frame/frame.h"

namespace quillery {

// "selftest": the built-in checks of text normalisation and forced alignment (CTC::selfTest,
// ctc/self_test.cpp) and, in a build with the model runtime, the check of the acoustic model
// against its reference (modelCheck, commands/model_check.cpp). Prints "selftest ok", or fails
// with every failure message.
CommandHandler selftestCommand();

}  // namespace quillery
