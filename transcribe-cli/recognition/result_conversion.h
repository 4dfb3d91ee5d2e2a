#pragma once

#include <optional>

#include "platform/speech/speech_engine.h"
#include "transcribe-cli/transcript/transcript.h"

namespace quillery {

// Turns recogniser results into transcript segments: runs split into tokens at whitespace, each
// run's time shared evenly by its tokens, punctuation attached to the word before it. The counters
// are kept across all results of a run.
class ResultConversion {
  public:
    // The segment for one result, or nothing when the result holds no word.
    std::optional<TranscriptSegment> convert(const platform::speech::Result& result);

    int runCount = 0;
    int runsWithTimeRange = 0;
    int multiTokenRuns = 0;
    int punctuationOnlyRuns = 0;
    int untimedTokens = 0;
    int confidenceCount = 0;
    double confidenceSum = 0;
};

}  // namespace quillery
