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
// A window with fewer samples than this (a quarter second) is not run through the model.
inline constexpr size_t kMinimumWindowSamples = 4000;

// Why a segment was not aligned: its "alignment" member, and the key it is counted under in the
// aligner statistics' "fallbackReasons".
namespace AlignmentReason {
inline constexpr const char* noUsableWordTimes = "no usable word times";
inline constexpr const char* noPath = "no CTC path";
inline constexpr const char* windowTooShort = "window too short";
inline constexpr const char* noModelForLanguage = "no model for the language";
inline constexpr const char* nothingSpeakable = "no speakable words";
inline constexpr const char* implausibleTimes = "implausible word times";
}  // namespace AlignmentReason

struct RetimeOptions {
    // Every segment's words are taken as having no usable times (a script read as plain text).
    bool untimedWords = false;
};

// Re-times every segment of the document in place against the audio (16 kHz samples); returns
// the counts of the aligner statistics (with the refinement's windows when it is on). Throws
// AlignError "transcript has no segments", and whatever the model throws (leaving the document as
// it was).
foundation::Json retime(Aligner& aligner, foundation::Json& document, std::span<const float> audio,
                        const ProgressCallback& progress = {}, const RetimeOptions& options = {});

// One window's alignment: the word times, or the reason there are none.
struct WindowAlignment {
    std::optional<std::vector<WordTime>> times;
    const char* failure = nullptr;  // an AlignmentReason when `times` is empty
};
WindowAlignment alignWindow(Aligner& aligner, const std::vector<WordIn>& words,
                            std::span<const float> audio, double from, double to);

// One window's words aligned between `from` and `to` seconds: one time per word, or nothing
// when the window cannot be aligned (too short, nothing speakable, no path, scores that are
// not all finite).
std::optional<std::vector<WordTime>> align(Aligner& aligner, const std::vector<WordIn>& words,
                                           std::span<const float> audio, double from, double to);

// The sample at `seconds`, truncated toward zero and kept inside the audio (NaN gives 0).
size_t sampleAt(double seconds, size_t sampleCount);
// Log-probabilities the alignment can trust: minus infinity (impossible) is one, NaN and plus
// infinity are not.
bool usableScores(const std::vector<float>& values);

// The aligner statistics of a run: `retime`'s counts and how the run went.
foundation::Json alignerStatistics(foundation::Json counts, const Aligner& aligner,
                                   const std::filesystem::path& modelURL, size_t sampleCount,
                                   std::chrono::steady_clock::time_point started);

}  // namespace quillery
