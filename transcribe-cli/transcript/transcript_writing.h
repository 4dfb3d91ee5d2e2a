#pragma once

#include "foundation/json.h"
#include "transcribe-cli/transcript/transcript.h"

namespace quillery {

// The transcript as a document. Times and confidences are rounded to the millisecond here and
// nowhere else. A segment or word read from a document is written as it was read, with only
// what a stage changed written anew: its times all when it has new ones.
foundation::Json writeTranscript(const Transcript& transcript);
// The same, the transcript's objects taken into the document rather than copied.
foundation::Json writeTranscript(Transcript&& transcript);

// One segment's object, its words in it.
foundation::Json writeSegment(const TranscriptSegment& segment);

}  // namespace quillery
