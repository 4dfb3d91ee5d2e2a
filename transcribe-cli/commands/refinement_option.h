#pragma once

#include <memory>

#include "transcribe-cli/frame/command_line.h"
#include "transcribe-cli/refine/refiner.h"

namespace quillery {

// The refiner a command line asks for: none with --no-refine; else the HMM model of this
// platform's places, searching on up to `threads` threads.
std::unique_ptr<refine::Refiner> refinerFor(const CommandLine& line, unsigned threads);

}  // namespace quillery
