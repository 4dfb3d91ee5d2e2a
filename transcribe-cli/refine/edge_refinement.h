#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// Word edges refined by the HMM aligner: the CTC aligner places every word, and an edge moves to
// where the HMM aligner's constrained search puts it when that lies near enough, so the HMM's
// 10 ms frames and phone models decide the edge and the CTC keeps the coarse placement.
namespace quillery::refine {

using Edges = std::pair<double, double>;  // start, end in seconds

// How far an HMM edge may lie from the CTC edge and still replace it. Measured on read speech,
// the HMM edge was the nearer one to the reference in every word where the two disagreed by
// more than 0.3 s; behind a recogniser's rough segment times the CTC edge can lie more than a
// second out (a last word placed in the pause after it), which 1 s kept and 2 s mends: the
// bound keeps the CTC placement only against a search gone far astray.
inline constexpr double kNeighbourhoodSeconds = 2.0;

// Moves the HMM edges (which lie half-way between the centres of the frames either side) to
// where words begin and end on read speech with reference times on a 10 ms grid.
inline constexpr double kEdgeShiftSeconds = -0.003;

// The coarse edges with every fine edge within `neighbourhood` of its coarse one taken instead;
// words keep their order and no word ends before it starts or starts before the one before it
// ends.
std::vector<Edges> mergeEdges(const std::vector<Edges>& coarse,
                              const std::vector<std::optional<Edges>>& fine, double neighbourhood);

// Switches the refinement on or off for the process. It starts off, so that code timing words
// against a stand-in model sees the CTC aligner alone; the commands switch it on unless told
// --no-refine.
void setEnabled(bool on);
bool enabled();

// When the refinement is on and the core budget has room for a second thread, starts loading
// its first decoder on a thread of its own, so that it is ready by the first window; called
// where alignment is about to begin.
void prepare();

// Refines one window's word times in place. `audio` is the window's 16 kHz samples, starting at
// `windowStart` seconds into the recording; `times` holds one pair per word, in seconds from the
// start of the recording. Words the HMM aligner cannot pronounce, a window it finds no path
// through, or a machine without its model leave the times as they are, and give false.
// Thread-safe: each call borrows a decoder of its own.
bool refineWindow(const std::vector<std::string>& words, std::span<const float> audio,
                  double windowStart, std::vector<Edges>& times);

}  // namespace quillery::refine
