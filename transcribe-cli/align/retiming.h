#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "foundation/json.h"
#include "transcribe-cli/align/acoustic_model_runner.h"
#include "transcribe-cli/align/windowing.h"

// Re-timing a transcript document: every segment's words forced-aligned against the acoustic
// model, window by window; a segment that cannot be aligned keeps the recogniser's times.
namespace quillery {

using WordTime = std::pair<double, double>;  // start, end in seconds from the start of the audio

using ProgressCallback = std::function<void(double fraction)>;

// A window shorter than this is widened to it.
inline constexpr double minWindow = 0.5;

// Re-times every segment of the document in place against the audio (16 kHz samples); returns
// the four counts of the aligner statistics. Throws AlignError "transcript has no segments",
// and whatever the model throws (leaving the document as it was).
foundation::Json retime(Aligner& aligner, foundation::Json& document, std::span<const float> audio,
                        const ProgressCallback& progress = {});

// One window's words aligned between `from` and `to` seconds: one time per word, or nothing
// when the window cannot be aligned (too short, nothing speakable, no path, scores that are
// not all finite).
std::optional<std::vector<WordTime>> align(Aligner& aligner, const std::vector<WordIn>& words,
                                           std::span<const float> audio, double from, double to);

// The aligner statistics of a run: `retime`'s counts and how the run went.
foundation::Json alignerStatistics(foundation::Json counts, const Aligner& aligner,
                                   const std::filesystem::path& modelURL, size_t sampleCount,
                                   std::chrono::steady_clock::time_point started);

}  // namespace quillery
