#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "foundation/json.h"
#include "transcribe-cli/align/acoustic_model_runner.h"
#include "transcribe-cli/refine/refiner.h"
#include "transcribe-cli/transcript/transcript.h"

// Re-timing a transcript: every segment's words forced-aligned against the acoustic model,
// window by window, and their edges refined; a segment that cannot be aligned keeps the
// recogniser's times.
namespace quillery {

using ProgressCallback = std::function<void(double fraction)>;

struct RetimeOptions {
    // Every segment's words are taken as having no usable times (a script read as plain text).
    bool untimedWords = false;
    // Refines the aligned words' edges; none leaves them as the acoustic model put them.
    refine::Refiner* refiner = nullptr;
};

// What the refinement did: windows searched, those the search passed through, and why it could
// not refine at all when it could not.
struct RefinementCounts {
    int windows = 0;
    int refinedWindows = 0;
    std::optional<std::string> unavailable;
};

// The counts of the aligner statistics.
struct RetimeCounts {
    size_t segments = 0;
    int alignedSegments = 0;
    int fallbackSegments = 0;
    std::map<std::string, int> fallbackReasons;
    int windows = 0;  // model runs
    std::optional<RefinementCounts> refinement;
};

// Re-times every segment of the transcript in place against the audio (16 kHz samples) and
// gives the counts. Throws AlignError when the segments would run the model over far more audio
// than there is, and whatever the model throws (leaving the transcript as it was).
RetimeCounts retime(Aligner& aligner, Transcript& transcript, std::span<const float> audio,
                    const ProgressCallback& progress = {}, const RetimeOptions& options = {});

// The counts as the aligner statistics write them.
foundation::Json countsDocument(const RetimeCounts& counts);

// The aligner statistics of a run: `retime`'s counts and how the run went.
foundation::Json alignerStatistics(const RetimeCounts& counts, const Aligner& aligner,
                                   const std::filesystem::path& model, size_t sampleCount,
                                   std::chrono::steady_clock::time_point started);

}  // namespace quillery
