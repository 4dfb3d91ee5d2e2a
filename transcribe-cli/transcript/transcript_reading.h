#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "foundation/json.h"
#include "foundation/json_limits.h"
#include "transcribe-cli/transcript/transcript.h"

namespace quillery {

// The deepest nesting of lists and objects a transcript document may have. A real one has
// four levels; the limit keeps a hostile one from exhausting the stack later on.
inline constexpr size_t kMaxTranscriptNesting = foundation::kMaxJsonDepth;
// The largest transcript file read: a million segments of one word each fit in a quarter of it,
// and the parsed document takes some twenty times its text.
inline constexpr size_t kMaxTranscriptBytes = size_t{256} << 20;

// The transcript document in `text`, an object or a list. Throws std::runtime_error when it is
// not valid JSON, is a single value, or is nested deeper than kMaxTranscriptNesting.
foundation::Json parseTranscript(std::string_view text);

// The text of a transcript (or script) file: a regular file of at most kMaxTranscriptBytes,
// read without blocking. Throws std::runtime_error naming the file and why it was refused.
std::string readTranscriptText(const std::filesystem::path& file);

// The transcript of a document object, which keeps the document's objects. Throws
// std::runtime_error "transcript has no segments" unless its "segments" is a list of objects.
// What cannot be read is repaired as the stages need it and kept as it was in the objects read
// (see below).
Transcript readTranscript(foundation::Json document);

// A segment object: its words the objects of its "words" list (see strayWordEntries); a start or
// end that is not a number taken from its first word's start or its last word's end (0 without
// words); "text", "aligned" and "alignment" when they have their types. The object itself is
// not kept in it.
TranscriptSegment readSegment(const foundation::Json& object);

// A word object: "word" when it is a string (else empty), "time" and "dur" when they are
// numbers (else 0), "conf" when it is a number.
TranscriptWord readWord(const foundation::Json& object);

}  // namespace quillery
