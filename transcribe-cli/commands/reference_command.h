#pragma once

#include "transcribe-cli/frame/frame.h"

namespace quillery {

// "reference": prints the acoustic model's fingerprint for an audio file, the reference that
// the self test's model check compares against.
CommandHandler referenceCommand();

}  // namespace quillery
