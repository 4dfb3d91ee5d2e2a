#pragma once

#include <filesystem>
#include <string_view>

#include "foundation/json.h"

namespace quillery {

// The deepest nesting of lists and objects a transcript document may have. A real one has
// four levels; the limit keeps a hostile one from exhausting the stack later on.
inline constexpr int kMaxTranscriptNesting = 512;

// The transcript document in `text`, an object or a list. Throws std::runtime_error when it is
// not valid JSON, is a single value, or is nested deeper than kMaxTranscriptNesting.
foundation::Json parseTranscript(std::string_view text);

// The same, read from a file.
foundation::Json readTranscript(const std::filesystem::path& file);

}  // namespace quillery
