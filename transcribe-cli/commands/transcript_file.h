#pragma once

#include <filesystem>

#include "foundation/json.h"

namespace quillery {

// The transcript document of a file the aligner is given: a caption file (SubRip or WebVTT, by
// its name) read as a document of one segment per cue, anything else parsed as JSON. Throws
// std::runtime_error naming what was refused.
foundation::Json readTranscriptFile(const std::filesystem::path& file);

}  // namespace quillery
