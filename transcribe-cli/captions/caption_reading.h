#pragma once

#include <filesystem>
#include <string_view>

#include "foundation/json.h"

namespace quillery::captions {

// A SubRip or WebVTT file as a transcript document: every cue a segment, its words spread over
// the cue's time by their length, so that alignment can re-time them. Markup and cue settings
// are dropped. Throws std::runtime_error for a cue whose timing line cannot be read.
foundation::Json readCaptionFile(std::string_view text);

// True for a file named as SubRip or WebVTT (".srt", ".vtt", in any case).
bool isCaptionFile(const std::filesystem::path& file);

}  // namespace quillery::captions
