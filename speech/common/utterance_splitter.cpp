/*
 * Turns samples into one loudness level per 10 ms frame and does all cutting on those levels,
 * converting back to sample positions at the end. Cuts are first placed in pauses, judged against
 * the recording's own noise floor, then pieces still too long are split at their quietest inner
 * frame, and last the pieces that are silent throughout are dropped. Joining utterances into
 * windows is a separate step that looks only at their positions.
 */
#include "speech/common/utterance_splitter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/audio/samples.h"

namespace speech {
namespace {

constexpr size_t kFrame = 160;  // 10 ms at 16 kHz
// With 10 ms frames this is 0.3 s; a shorter dip in level offers no cut.
constexpr size_t kMinimumPauseFrames = 30;
constexpr size_t kShortestUtteranceFrames = 300;  // a little context for the language model
constexpr double kAboveFloorDb = 12.0;
constexpr double kSilenceDb = -55.0;  // below this, a frame is silent whatever the floor

using FrameRange = std::pair<size_t, size_t>;

// A sample's value in [-1, 1]; a 16-bit one as exactly the float it reads as.
double valueOf(float sample) {
    return sample;
}
double valueOf(int16_t sample) {
    return platform::audio::floatOfPcm16(sample);
}

template <typename Sample>
std::vector<double> frameLevels(std::span<const Sample> samples) {
    // Rounded up so that the tail gets a frame too: 400 samples make 3 frames, the last of 80
    // samples.
    std::vector<double> levels((samples.size() + kFrame - 1) / kFrame);
    for (size_t f = 0; f < levels.size(); ++f) {
        const size_t end = std::min(samples.size(), (f + 1) * kFrame);
        double energy = 0;
        for (size_t i = f * kFrame; i < end; ++i) {
            const double value = valueOf(samples[i]);
            energy += value * value;
        }
        // The mean is over the samples the frame really has, so a short last frame is not read as
        // quieter. The added 1e-12 keeps the logarithm finite and puts digital silence at -120 dB.
        levels[f] = 10 * std::log10(energy / double(end - f * kFrame) + 1e-12);
    }
    return levels;
}

// Frames below this level count as pause: a little above the recording's noise floor.
double pauseThreshold(std::vector<double> levels) {
    // The level that a tenth of the frames lie at or below stands for the noise floor. nth_element
    // reorders the vector, hence the parameter by value, and needs at least one level.
    const size_t tenth = levels.size() / 10;
    std::nth_element(levels.begin(), levels.begin() + static_cast<long>(tenth), levels.end());
    // A floor of -50 dB gives a threshold of -38 dB; a floor of -80 dB would give -68, so -55 is
    // used.
    return std::max(levels[tenth] + kAboveFloorDb, kSilenceDb);
}

size_t quietestFrame(const std::vector<double>& levels, size_t begin, size_t end) {
    return static_cast<size_t>(std::min_element(levels.begin() + static_cast<long>(begin),
                                                levels.begin() + static_cast<long>(end)) -
                               levels.begin());
}

// The quietest frame of every pause of at least the minimum length: the candidate cuts.
std::vector<size_t> pauseCuts(const std::vector<double>& levels) {
    const double threshold = pauseThreshold(levels);
    std::vector<size_t> cuts;
    for (size_t f = 0; f < levels.size();) {
        if (levels[f] >= threshold) {
            ++f;
            continue;
        }
        size_t end = f;
        while (end < levels.size() && levels[end] < threshold) {
            ++end;
        }
        // A pause touching the start or the end of the recording separates nothing and gives no
        // cut.
        if (end - f >= kMinimumPauseFrames && f > 0 && end < levels.size()) {
            cuts.push_back(quietestFrame(levels, f, end));
        }
        f = end;
    }
    return cuts;
}

// Splits [begin, end) at its quietest frame until no piece is longer than `maxFrames`.
void limitLength(const std::vector<double>& levels, size_t begin, size_t end, size_t maxFrames,
                 std::vector<FrameRange>& out) {
    if (end - begin <= maxFrames) {
        out.emplace_back(begin, end);
        return;
    }
    // The search keeps to the middle half, so a quiet edge does not split off a sliver: for 6130
    // frames the margin is 1532 and the cut falls from 1532 up to 4597.
    const size_t margin = (end - begin) / 4;
    const size_t cut = quietestFrame(levels, begin + margin, end - margin);
    limitLength(levels, begin, cut, maxFrames, out);
    limitLength(levels, cut, end, maxFrames, out);
}

// Consecutive pieces from cut to cut, each at least the shortest length where the audio allows.
std::vector<FrameRange> piecesBetween(const std::vector<size_t>& cuts, size_t frames) {
    std::vector<FrameRange> pieces;
    size_t begin = 0;
    for (size_t cut : cuts) {
        // Cuts rise, so neither difference wraps. With cuts at 200, 450 and 900 in 1100 frames,
        // 200 is too near the start and 900 too near the end, leaving [0, 450) and [450, 1100).
        if (cut - begin >= kShortestUtteranceFrames && frames - cut >= kShortestUtteranceFrames) {
            pieces.emplace_back(begin, cut);
            begin = cut;
        }
    }
    pieces.emplace_back(begin, frames);
    return pieces;
}

// One frame at -55 dB or above is enough to keep the whole piece.
bool silent(const std::vector<double>& levels, FrameRange piece) {
    return std::all_of(levels.begin() + static_cast<long>(piece.first),
                       levels.begin() + static_cast<long>(piece.second),
                       [](double level) { return level < kSilenceDb; });
}

template <typename Sample>
std::vector<SampleRange> splitAtPausesOf(std::span<const Sample> samples, double maxSeconds) {
    const auto levels = frameLevels(samples);
    // Without samples there is no level from which pauseThreshold could take a floor.
    if (levels.empty()) {
        return {};
    }
    // A hundred frames make a second, so 25 s allows 2500 frames.
    const auto maxFrames = std::max<size_t>(1, static_cast<size_t>(maxSeconds * 100));
    std::vector<FrameRange> limited;
    for (auto [begin, end] : piecesBetween(pauseCuts(levels), levels.size())) {
        limitLength(levels, begin, end, maxFrames, limited);
    }
    std::vector<SampleRange> ranges;
    for (const auto& piece : limited) {
        if (!silent(levels, piece)) {
            // The last frame may be partial, so its end is held to the number of samples.
            ranges.push_back(
                {piece.first * kFrame, std::min(samples.size(), piece.second * kFrame)});
        }
    }
    return ranges;
}

}  // namespace

std::vector<SampleRange> splitAtPauses(std::span<const float> samples, double maxSeconds) {
    return splitAtPausesOf(samples, maxSeconds);
}

std::vector<SampleRange> splitAtPauses(std::span<const int16_t> samples, double maxSeconds) {
    return splitAtPausesOf(samples, maxSeconds);
}

std::vector<SampleRange> joinIntoWindows(const std::vector<SampleRange>& utterances,
                                         double maxSeconds) {
    const auto longest = static_cast<size_t>(maxSeconds * kUtteranceSampleRate);
    std::vector<SampleRange> windows;
    for (const auto& utterance : utterances) {
        // Measured from the window's start to the utterance's end, so silence left out between
        // them counts: [0, 5) and [8, 10) s just fill a 10 s window. Utterances must come in time
        // order. One longer than the limit is kept whole in its own window, as nothing after it
        // can fit.
        if (!windows.empty() && utterance.end - windows.back().begin <= longest) {
            windows.back().end = utterance.end;
        } else {
            windows.push_back(utterance);
        }
    }
    return windows;
}

}  // namespace speech
