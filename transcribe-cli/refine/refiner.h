#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "foundation/mutex.h"
#include "transcribe-cli/windowing/audio_time.h"

namespace speech::pocketsphinx {
class PronouncingDictionary;
class WordAligner;
}  // namespace speech::pocketsphinx

// Word edges refined by the HMM aligner: the CTC aligner places every word, and an edge moves to
// where the HMM aligner's constrained search puts it when that lies near enough, so the HMM's
// 10 ms frames and phone models decide the edge and the CTC keeps the coarse placement.
namespace quillery::refine {

using Edges = WordTime;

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

struct RefinerSettings {
    std::filesystem::path acousticModel;  // the HMM model folder; empty where there is none
    std::filesystem::path dictionary;     // its pronouncing dictionary
    size_t threads = 1;                   // searches at once at most
};

// The HMM aligner of one run: the dictionary read once, and decoders kept for the run, since
// loading the model costs more than aligning a window and a decoder is not to be shared between
// threads at once, so each window borrows one of its own and gives it back.
class Refiner {
  public:
    explicit Refiner(RefinerSettings settings);
    ~Refiner();
    Refiner(const Refiner&) = delete;
    Refiner& operator=(const Refiner&) = delete;

    // When there is a second thread, starts loading the first decoder on a thread of its own,
    // so that it is ready by the first window; called where alignment is about to begin.
    void prepare() EXCLUDES(poolLock_);

    size_t threads() const { return settings_.threads; }

    // Why no decoder could be loaded, once a load failed; nothing while the refinement works.
    std::optional<std::string> unavailable() const EXCLUDES(poolLock_);

    // Refines one window's word times in place. `audio` is the window's 16 kHz samples, starting
    // at `windowStart` seconds into the recording; `times` holds one pair per word, in seconds
    // from the start of the recording. Words the HMM aligner cannot pronounce, a window it finds
    // no path through, or a decoder that cannot be loaded leave the times as they are, and give
    // false. Thread-safe: each call borrows a decoder of its own.
    bool refineWindow(const std::vector<std::string>& words, std::span<const float> audio,
                      double windowStart, std::vector<Edges>& times);

  private:
    class BorrowedDecoder;

    // A decoder, or nothing (with the reason kept) when it cannot be loaded.
    std::unique_ptr<speech::pocketsphinx::WordAligner> load() EXCLUDES(poolLock_, dictionaryLock_);
    // The dictionary every decoder is given words from, read at the first decoder's loading.
    // Throws std::runtime_error naming the file when it cannot be read.
    std::shared_ptr<const speech::pocketsphinx::PronouncingDictionary> dictionary()
        EXCLUDES(dictionaryLock_);

    RefinerSettings settings_;
    foundation::Mutex dictionaryLock_;
    std::shared_ptr<const speech::pocketsphinx::PronouncingDictionary> dictionary_
        GUARDED_BY(dictionaryLock_);
    mutable foundation::Mutex poolLock_;
    std::vector<std::unique_ptr<speech::pocketsphinx::WordAligner>> idle_ GUARDED_BY(poolLock_);
    std::optional<std::string> unavailable_ GUARDED_BY(poolLock_);
    bool warmingUp_ GUARDED_BY(poolLock_) =
        false;  // a decoder is loading ahead of the first window
    foundation::ConditionVariable warmedUp_;
    std::jthread warmup_;  // declared last, so that it is joined before the pool goes
};

}  // namespace quillery::refine
