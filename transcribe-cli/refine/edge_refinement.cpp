#include "transcribe-cli/refine/edge_refinement.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "foundation/mutex.h"
#include "platform/process/core_budget.h"
#include "speech/pocketsphinx/word_aligner.h"

namespace quillery::refine {
namespace {

using speech::pocketsphinx::WordAligner;

constexpr const char* kAcousticModel = "/usr/share/pocketsphinx/model/en-us/en-us";
constexpr const char* kDictionary = "/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict";

std::atomic<bool> switchedOn{false};

// The dictionary every decoder is given words from, read at the first decoder's loading.
foundation::Mutex dictionaryLock;
std::shared_ptr<const speech::pocketsphinx::PronouncingDictionary> dictionary
    GUARDED_BY(dictionaryLock);

// Decoders kept for the process: loading the model costs more than aligning a window, and a
// decoder is not to be shared between threads at once, so each window borrows one of its own
// and gives it back.
foundation::Mutex poolLock;
std::vector<std::unique_ptr<WordAligner>> idleAligners GUARDED_BY(poolLock);
bool modelMissing GUARDED_BY(poolLock) = false;
bool warmingUp GUARDED_BY(poolLock) = false;  // a decoder is loading ahead of the first window
foundation::ConditionVariable warmedUp;
std::jthread warmup;  // declared after the pool, so that it is joined before the pool goes

// A decoder, or nothing when the model is not installed (the CTC edges stand then).
std::unique_ptr<WordAligner> loadAligner() {
    try {
        std::shared_ptr<const speech::pocketsphinx::PronouncingDictionary> words;
        {
            foundation::MutexLock lock(dictionaryLock);
            if (!dictionary) {
                dictionary = std::make_shared<const speech::pocketsphinx::PronouncingDictionary>(
                    kDictionary);
            }
            words = dictionary;
        }
        return std::make_unique<WordAligner>(kAcousticModel, std::move(words),
                                             speech::pocketsphinx::espeakPronunciation);
    } catch (const std::runtime_error&) {
        return nullptr;
    }
}

class BorrowedAligner {
  public:
    BorrowedAligner() {
        {
            foundation::MutexLock lock(poolLock);
            while (idleAligners.empty() && warmingUp) {
                warmedUp.wait(poolLock);
            }
            if (modelMissing) {
                return;
            }
            if (!idleAligners.empty()) {
                aligner_ = std::move(idleAligners.back());
                idleAligners.pop_back();
                return;
            }
        }
        aligner_ = loadAligner();  // outside the lock, so that threads load theirs at once
        if (!aligner_) {
            foundation::MutexLock lock(poolLock);
            modelMissing = true;
        }
    }
    ~BorrowedAligner() {
        if (aligner_) {
            foundation::MutexLock lock(poolLock);
            idleAligners.push_back(std::move(aligner_));
        }
    }
    BorrowedAligner(const BorrowedAligner&) = delete;
    BorrowedAligner& operator=(const BorrowedAligner&) = delete;

    WordAligner* get() const { return aligner_.get(); }

  private:
    std::unique_ptr<WordAligner> aligner_;
};

// The dictionary's spelling of a word: lower case, letters, digits and apostrophes.
std::string spelling(const std::string& word) {
    std::string result;
    for (const char c : word) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) != 0 || c == '\'') {
            result += static_cast<char>(std::tolower(u));
        }
    }
    return result;
}

int16_t sampleOf(float value) {
    return static_cast<int16_t>(std::lround(std::clamp(value, -1.0F, 1.0F) * 32767.0F));
}

}  // namespace

std::vector<Edges> mergeEdges(const std::vector<Edges>& coarse,
                              const std::vector<std::optional<Edges>>& fine, double neighbourhood) {
    std::vector<Edges> result;
    result.reserve(coarse.size());
    double previousEnd = -INFINITY;
    for (size_t i = 0; i < coarse.size(); ++i) {
        auto [start, end] = coarse[i];
        if (i < fine.size() && fine[i]) {
            if (std::abs(fine[i]->first - start) <= neighbourhood) {
                start = fine[i]->first;
            }
            if (std::abs(fine[i]->second - end) <= neighbourhood) {
                end = fine[i]->second;
            }
        }
        start = std::max(start, previousEnd);
        end = std::max(end, start);
        result.emplace_back(start, end);
        previousEnd = end;
    }
    return result;
}

void setEnabled(bool on) {
    switchedOn = on;
}

bool enabled() {
    return switchedOn;
}

void prepare() {
    if (!switchedOn || platform::coreBudget() < 2) {
        return;  // on one core the decoder loads at the first window, as it would here
    }
    static std::once_flag once;
    std::call_once(once, [] {
        {
            foundation::MutexLock lock(poolLock);
            warmingUp = true;
        }
        warmup = std::jthread([] {
            auto loaded = loadAligner();
            foundation::MutexLock lock(poolLock);
            if (loaded) {
                idleAligners.push_back(std::move(loaded));
            } else {
                modelMissing = true;
            }
            warmingUp = false;
            warmedUp.notifyAll();
        });
    });
}

bool refineWindow(const std::vector<std::string>& words, std::span<const float> audio,
                  double windowStart, std::vector<Edges>& times) {
    if (!switchedOn || words.size() != times.size()) {
        return false;
    }
    std::vector<std::string> spoken;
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
    const BorrowedAligner aligner;
    if (aligner.get() == nullptr) {
        return false;
    }
    const auto edges = aligner.get()->align(samples, spoken);
    if (!edges) {
        return false;
    }
    std::vector<std::optional<Edges>> fine(words.size());
    for (size_t k = 0; k < spokenWords.size(); ++k) {
        fine[spokenWords[k]] = Edges{windowStart + (*edges)[k].start + kEdgeShiftSeconds,
                                     windowStart + (*edges)[k].end + kEdgeShiftSeconds};
    }
    times = mergeEdges(times, fine, kNeighbourhoodSeconds);
    return true;
}

}  // namespace quillery::refine
