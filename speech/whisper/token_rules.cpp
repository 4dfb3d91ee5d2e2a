/*
 * Writes minus infinity over the logits of tokens that may not come next, leaving the other scores
 * as they were. The constructor turns the vocabulary, the model's lists and the audio's length
 * into id ranges and lists; `apply` then works from those and the tokens sampled so far, keeping
 * no state between calls. The ranges rely on the ids' layout: text, end of text, the other special
 * tokens, then timestamps up to the vocabulary's end. The comparison of timestamps with text comes
 * last, because it must see only the scores that the other rules left standing.
 */
#include "speech/whisper/token_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace speech::whisper {
namespace {

// The latest time the window's first timestamp may give: speech starts within its first second.
constexpr double kLatestFirstSeconds = 1.0;
constexpr float kMasked = -std::numeric_limits<float>::infinity();

// The range is half open and clipped to the logits, so an empty or reversed one, such as from the
// size to the size, changes nothing.
void mask(std::span<float> logits, int from, int to) {
    for (int id = std::max(from, 0); id < to && id < static_cast<int>(logits.size()); ++id) {
        logits[static_cast<std::size_t>(id)] = kMasked;
    }
}

void maskAll(std::span<float> logits, const std::vector<int>& ids) {
    for (const int id : ids) {
        if (id >= 0 && static_cast<std::size_t>(id) < logits.size()) {
            logits[static_cast<std::size_t>(id)] = kMasked;
        }
    }
}

}  // namespace

double logSumExp(std::span<const float> values) {
    if (values.empty()) {
        return -std::numeric_limits<double>::infinity();
    }
    // With the largest value taken out, no exponent is above 0 and exp cannot overflow: 1000 and
    // 1000 give 1000 + log(2), about 1000.69.
    const float largest = *std::max_element(values.begin(), values.end());
    // Infinity minus itself would be NaN, so values that are all minus infinity return here.
    if (std::isinf(largest)) {
        return largest;
    }
    double sum = 0;
    for (const float value : values) {
        sum += std::exp(static_cast<double>(value) - largest);
    }
    return largest + std::log(sum);
}

TokenRules::TokenRules(const Vocabulary& vocabulary, const ModelConfig& config,
                       std::optional<double> audioSeconds)
    : vocabularySize_(vocabulary.size()),
      endOfText_(vocabulary.special().endOfText),
      firstTimestamp_(vocabulary.special().firstTimestamp),
      lastTimestamp_(static_cast<int>(vocabulary.size()) - 1),
      latestFirstTimestamp_(firstTimestamp_ + static_cast<int>(std::lround(kLatestFirstSeconds /
                                                                           kSecondsPerTimestamp))),
      suppressed_(config.suppressIds),
      suppressedFirst_(config.suppressIdsBegin) {
    if (audioSeconds) {
        // The step that reaches the audio's end, allowing for the seconds' rounding.
        const double steps = std::ceil(std::max(*audioSeconds, 0.0) / kSecondsPerTimestamp - 1e-6);
        // Compared as a double before the cast, so very long audio cannot overflow an int. 5.01
        // seconds are 250.5 steps, rounded up to 251; no audio at all leaves only the timestamp of
        // time 0.
        if (steps < lastTimestamp_ - firstTimestamp_) {
            lastTimestamp_ = firstTimestamp_ + static_cast<int>(steps);
        }
    }
    // Half a second of audio ends 25 steps after the first timestamp, which then replaces the 50
    // steps of a full second.
    latestFirstTimestamp_ = std::min(latestFirstTimestamp_, lastTimestamp_);
    // Every special token but the end of text: the prompt's tokens and <|notimestamps|>.
    for (int id = endOfText_ + 1; id < firstTimestamp_; ++id) {
        suppressed_.push_back(id);
    }
    suppressedFirst_.push_back(endOfText_);
    // "Ġ" is how a byte-level vocabulary spells the single space, the blank token.
    if (const std::optional<int> space = vocabulary.find("Ġ")) {
        suppressedFirst_.push_back(*space);
    }
}

double TokenRules::secondsOf(int timestamp) const {
    return (timestamp - firstTimestamp_) * kSecondsPerTimestamp;
}

void TokenRules::apply(std::span<const int> sampled, std::span<float> logits) const {
    if (logits.size() != vocabularySize_) {
        throw std::invalid_argument("the scores hold " + std::to_string(logits.size()) +
                                    " tokens where the vocabulary has " +
                                    std::to_string(vocabularySize_));
    }
    const int size = static_cast<int>(logits.size());
    maskAll(logits, suppressed_);
    mask(logits, lastTimestamp_ + 1, size);
    if (sampled.empty()) {
        maskAll(logits, suppressedFirst_);
        // The window opens with the time its first words start.
        mask(logits, 0, firstTimestamp_);
        mask(logits, latestFirstTimestamp_ + 1, size);
    } else {
        // A lone timestamp counts as a complete pair: it is the window's opening time, and text
        // must follow it.
        const bool lastWasTimestamp = isTimestamp(sampled.back());
        const bool penultimateWasTimestamp =
            sampled.size() < 2 || isTimestamp(sampled[sampled.size() - 2]);
        if (lastWasTimestamp) {
            if (penultimateWasTimestamp) {
                mask(logits, firstTimestamp_, size);  // a pair is complete: text follows
            } else {
                mask(logits, 0, endOfText_);  // a segment's end: the next one's start, or the end
            }
        }
        const auto latest =
            std::find_if(sampled.rbegin(), sampled.rend(), [&](int id) { return isTimestamp(id); });
        if (latest != sampled.rend()) {
            // A segment's end may repeat as the next one's start; any other time moves on.
            const bool closingPair = lastWasTimestamp && !penultimateWasTimestamp;
            // After a start at 0, text and an end at step 50, the next start may be step 50 again;
            // once text has followed, the next end must be step 51 or later.
            mask(logits, firstTimestamp_, closingPair ? *latest : *latest + 1);
        }
    }
    const std::span<const float> text =
        std::span<const float>(logits).first(static_cast<std::size_t>(firstTimestamp_));
    const std::span<const float> timestamps =
        std::span<const float>(logits).subspan(static_cast<std::size_t>(firstTimestamp_));
    // Raw logits suffice, since normalizing would shift both sides equally. Fifty timestamps at
    // 1.0 total about 4.9 and beat a best text token at 4.0, though each alone would lose.
    if (logSumExp(timestamps) > *std::max_element(text.begin(), text.end())) {
        mask(logits, 0, firstTimestamp_);
    }
}

}  // namespace speech::whisper
