/*
 * Moves coarse word edges onto the ones an HMM search finds in the same audio. A window's words
 * become dictionary spellings and its samples 16-bit integers, a decoder is borrowed from the
 * pool, and the edges it finds are merged into the caller's times. The decoder goes back when the
 * call ends, for later windows to reuse. The idle decoders, the warm-up flag and the failure
 * reason share poolLock_; the dictionary has its own lock. Once a load has failed, its reason
 * stays and later borrows come back empty.
 */
#include "transcribe-cli/refine/refiner.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "speech/pocketsphinx/word_aligner.h"

namespace quillery::refine {

using speech::pocketsphinx::PronouncingDictionary;
using speech::pocketsphinx::WordAligner;

namespace {

// The dictionary's spelling of a word: lower case, letters, digits and apostrophes.
std::string spelling(const std::string& word) {
    // "Don't," gives "don't", and a word of punctuation alone gives an empty string, which
    // refineWindow leaves out of the search.
    std::string result;
    for (const char c : word) {
        // std::isalnum is undefined for negative values, which the bytes of UTF-8 letters are
        // where char is signed.
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) != 0 || c == '\'') {
            result += static_cast<char>(std::tolower(u));
        }
    }
    return result;
}

int16_t sampleOf(float value) {
    // Clamping comes first so that a loud sample cannot wrap round: 1.5 gives 32767, 0.5 gives
    // 16384.
    return static_cast<int16_t>(std::lround(std::clamp(value, -1.0F, 1.0F) * 32767.0F));
}

}  // namespace

// A decoder borrowed from the pool for one window, or nothing when none can be loaded.
class Refiner::BorrowedDecoder {
  public:
    explicit BorrowedDecoder(Refiner& owner) : owner_(owner) {
        {
            foundation::MutexLock lock(owner_.poolLock_);
            // Waiting for the warm-up saves loading a second decoder beside the one about to
            // arrive.
            while (owner_.idle_.empty() && owner_.warmingUp_) {
                owner_.warmedUp_.wait(owner_.poolLock_);
            }
            if (owner_.unavailable_) {
                return;
            }
            if (!owner_.idle_.empty()) {
                decoder_ = std::move(owner_.idle_.back());
                owner_.idle_.pop_back();
                return;
            }
        }
        // load() takes poolLock_ itself to record a failure, so the block above must have released
        // it.
        decoder_ = owner_.load();  // outside the lock, so that threads load theirs at once
    }
    ~BorrowedDecoder() {
        // An empty borrow returns nothing, so idle_ holds loaded decoders only.
        if (decoder_) {
            foundation::MutexLock lock(owner_.poolLock_);
            owner_.idle_.push_back(std::move(decoder_));
        }
    }
    BorrowedDecoder(const BorrowedDecoder&) = delete;
    BorrowedDecoder& operator=(const BorrowedDecoder&) = delete;

    WordAligner* get() const { return decoder_.get(); }

  private:
    Refiner& owner_;
    std::unique_ptr<WordAligner> decoder_;
};

std::vector<Edges> mergeEdges(const std::vector<Edges>& coarse,
                              const std::vector<std::optional<Edges>>& fine, double neighbourhood) {
    std::vector<Edges> result;
    result.reserve(coarse.size());
    // Minus infinity leaves the first word's start as it is.
    double previousEnd = -INFINITY;
    for (size_t i = 0; i < coarse.size(); ++i) {
        auto [start, end] = coarse[i];
        if (i < fine.size() && fine[i]) {
            // Start and end are judged apart: with a bound of 2.0, coarse 1.0 to 1.5 and fine 1.2
            // to 4.0 give 1.2 to 1.5.
            if (std::abs(fine[i]->first - start) <= neighbourhood) {
                start = fine[i]->first;
            }
            if (std::abs(fine[i]->second - end) <= neighbourhood) {
                end = fine[i]->second;
            }
        }
        // The start is settled before the end, which is held to it: after a word ending at 2.0,
        // 1.8 to 1.9 becomes 2.0 to 2.0.
        start = std::max(start, previousEnd);
        end = std::max(end, start);
        result.emplace_back(start, end);
        previousEnd = end;
    }
    return result;
}

Refiner::Refiner(RefinerSettings settings) : settings_(std::move(settings)) {
    settings_.threads = std::max<size_t>(settings_.threads, 1);
}

// Defined here because the header only declares WordAligner, and deleting the pooled decoders
// needs the complete type.
Refiner::~Refiner() = default;

std::unique_ptr<WordAligner> Refiner::load() {
    std::string reason = "this platform has no HMM acoustic model";
    std::shared_ptr<const PronouncingDictionary> words;
    if (!settings_.acousticModel.empty()) {
        try {
            words = dictionary();
        } catch (const std::runtime_error& error) {
            reason = error.what();  // it names the dictionary's file
        }
    }
    if (words) {
        try {
            return std::make_unique<WordAligner>(settings_.acousticModel, std::move(words),
                                                 speech::pocketsphinx::espeakPronunciation);
        } catch (const std::runtime_error& error) {
            reason = "the HMM acoustic model " + settings_.acousticModel.string() +
                     " could not be loaded: " + error.what();
        }
    }
    foundation::MutexLock lock(poolLock_);
    // When several threads fail at once, the first reason is kept.
    unavailable_ = unavailable_.value_or(reason);
    return nullptr;
}

std::shared_ptr<const PronouncingDictionary> Refiner::dictionary() {
    // The lock is held through the read, so threads loading at once share one dictionary; if the
    // read throws, dictionary_ stays empty.
    foundation::MutexLock lock(dictionaryLock_);
    if (!dictionary_) {
        dictionary_ = std::make_shared<const PronouncingDictionary>(settings_.dictionary);
    }
    return dictionary_;
}

void Refiner::prepare() {
    // A finished thread stays joinable until it is joined, so a second call starts nothing.
    if (settings_.threads < 2 || warmup_.joinable()) {
        return;  // on one thread the decoder loads at the first window, as it would here
    }
    {
        foundation::MutexLock lock(poolLock_);
        // Set before the thread starts, so that a window arriving straight after waits for it.
        warmingUp_ = true;
    }
    warmup_ = std::jthread([this] {
        auto loaded = load();
        foundation::MutexLock lock(poolLock_);
        if (loaded) {
            idle_.push_back(std::move(loaded));
        }
        // Cleared after a failed load too, or the waiting borrowers would never wake.
        warmingUp_ = false;
        warmedUp_.notifyAll();
    });
}

std::optional<std::string> Refiner::unavailable() const {
    foundation::MutexLock lock(poolLock_);
    return unavailable_;
}

bool Refiner::refineWindow(const std::vector<std::string>& words, std::span<const float> audio,
                           double windowStart, std::vector<Edges>& times) {
    if (words.size() != times.size()) {
        return false;
    }
    std::vector<std::string> spoken;
    // Maps each searched word to its place in `words`: "Hello", "-", "world." give 0 and 2.
    std::vector<size_t> spokenWords;
    for (size_t i = 0; i < words.size(); ++i) {
        auto spelt = spelling(words[i]);
        if (!spelt.empty()) {
            spoken.push_back(std::move(spelt));
            spokenWords.push_back(i);
        }
    }
    if (spoken.empty()) {
        return false;
    }
    std::vector<int16_t> samples(audio.size());
    std::transform(audio.begin(), audio.end(), samples.begin(), sampleOf);
    const BorrowedDecoder decoder(*this);
    if (decoder.get() == nullptr) {
        return false;
    }
    const auto edges = decoder.get()->align(samples, spoken);
    if (!edges) {
        return false;
    }
    // Words left out of the search stay empty here and keep their coarse edges, unless the word
    // before now ends later.
    std::vector<std::optional<Edges>> fine(words.size());
    for (size_t k = 0; k < spokenWords.size(); ++k) {
        // An edge 0.5 s into a window starting at 12 s becomes 12.497.
        fine[spokenWords[k]] = Edges{windowStart + (*edges)[k].start + kEdgeShiftSeconds,
                                     windowStart + (*edges)[k].end + kEdgeShiftSeconds};
    }
    times = mergeEdges(times, fine, kNeighbourhoodSeconds);
    return true;
}

}  // namespace quillery::refine
