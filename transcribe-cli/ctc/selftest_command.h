#pragma once

#include <functional>
#include <string>
#include <vector>

#include "transcribe-cli/frame/frame.h"

namespace quillery {

// Checks that a build adds after the built-in ones (the acoustic model against its reference);
// each returns its failure messages.
using SelftestCheck = std::function<std::vector<std::string>(const Invocation&)>;

// "selftest": prints "selftest ok", or fails with every failure message, one per line.
CommandHandler selftestCommand(SelftestCheck modelCheck = {});

}  // namespace quillery
