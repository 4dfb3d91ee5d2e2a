/*
 * Finds utterances by loudness. Samples become levels of 10 ms frames, a threshold is derived from
 * the recording's own quiet floor, and loud frames are joined across short gaps. The stretches are
 * then padded and cut to length. All of this counts in frames; only the last loop converts back to
 * samples.
 */
#include "platform/speech/utterance_splitter.h"

#include <algorithm>
#include <cmath>

namespace platform::speech {
namespace {

constexpr size_t kFrame = 160;  // 10 ms at 16 kHz
// Twice the padding, so the padding of two utterances around the shortest pause meets without
// overlapping.
constexpr size_t kMinimumPauseFrames = 30;
constexpr size_t kPaddingFrames = 15;
constexpr size_t kShortestSpeechFrames = 8;  // shorter bursts are clicks, not speech
constexpr double kAboveFloorDb = 12.0;
constexpr double kSilenceDb = -55.0;  // below this, a frame is silent whatever the floor

std::vector<double> frameLevels(std::span<const float> samples) {
    // The division drops an incomplete last frame; `splitAtPauses` gives its samples back at the
    // end.
    std::vector<double> levels(samples.size() / kFrame);
    for (size_t f = 0; f < levels.size(); ++f) {
        double energy = 0;
        for (size_t i = f * kFrame; i < (f + 1) * kFrame; ++i) {
            energy += double(samples[i]) * samples[i];
        }
        // The small addend gives digital silence a level of -120 dB instead of minus infinity.
        levels[f] = 10 * std::log10(energy / kFrame + 1e-12);
    }
    return levels;
}

// Takes a copy because nth_element reorders it, while the caller needs the levels in time order.
// The floor is the level a tenth of the way up: a floor of -50 dB gives a threshold of -38, one of
// -80 gives -55. `levels` must not be empty.
double speechThreshold(std::vector<double> levels) {
    const size_t tenth = levels.size() / 10;
    std::nth_element(levels.begin(), levels.begin() + tenth, levels.end());
    return std::max(levels[tenth] + kAboveFloorDb, kSilenceDb);
}

// Splits [begin, end) frames at the quietest frame until no piece is longer than `maxFrames`.
void limitLength(const std::vector<double>& levels, size_t begin, size_t end, size_t maxFrames,
                 std::vector<std::pair<size_t, size_t>>& out) {
    if (end - begin <= maxFrames) {
        out.emplace_back(begin, end);
        return;
    }
    // The cut stays in the middle half so that no sliver is split off: 4000 frames are cut
    // somewhere from 1000 to 2999, and a piece still over the limit is cut again.
    const size_t margin = (end - begin) / 4;
    auto quietest = std::min_element(levels.begin() + static_cast<long>(begin + margin),
                                     levels.begin() + static_cast<long>(end - margin));
    const size_t cut = static_cast<size_t>(quietest - levels.begin());
    limitLength(levels, begin, cut, maxFrames, out);
    limitLength(levels, cut, end, maxFrames, out);
}

}  // namespace

std::vector<SampleRange> splitAtPauses(std::span<const float> samples, double maxSeconds) {
    const auto levels = frameLevels(samples);
    if (levels.empty()) {
        return {};
    }
    const double threshold = speechThreshold(levels);
    std::vector<std::pair<size_t, size_t>> speech;  // frame ranges
    for (size_t f = 0; f < levels.size();) {
        if (levels[f] < threshold) {
            ++f;
            continue;
        }
        // `end` is one past the last loud frame, so the quiet run that closes a stretch is not
        // part of it.
        size_t end = f + 1, quiet = 0;
        for (size_t g = f + 1; g < levels.size() && quiet < kMinimumPauseFrames; ++g) {
            quiet = levels[g] < threshold ? quiet + 1 : 0;
            if (quiet == 0) {
                end = g + 1;
            }
        }
        if (end - f >= kShortestSpeechFrames) {
            speech.emplace_back(f, end);
        }
        f = end;
    }
    std::vector<std::pair<size_t, size_t>> limited;
    const auto maxFrames = static_cast<size_t>(maxSeconds * 100);
    for (auto [begin, end] : speech) {
        // Compared first because the unsigned subtraction would wrap around near the start.
        begin = begin > kPaddingFrames ? begin - kPaddingFrames : 0;
        end = std::min(end + kPaddingFrames, levels.size());
        if (!limited.empty() && begin < limited.back().second) {
            begin = limited.back().second;  // padding never overlaps the previous utterance
        }
        limitLength(levels, begin, end, maxFrames, limited);
    }
    std::vector<SampleRange> ranges;
    for (const auto& [begin, end] : limited) {
        // A range that reaches the last frame also takes the leftover samples: 16050 samples make
        // 100 frames, and the range ends at 16050, not 16000.
        const size_t last = end == levels.size() ? samples.size() : end * kFrame;
        ranges.push_back({begin * kFrame, last});
    }
    return ranges;
}

}  // namespace platform::speech
