/*
 * Turns one window of audio into timed text by sampling tokens from a scorer until an attempt
 * looks trustworthy. The prompt is fed once, its first scores also telling speech from silence;
 * each attempt then works on a clone of the prompted scorer at the next temperature. An attempt is
 * judged by its mean log probability and by how well its text compresses, since repetition
 * compresses well. The first that passes, or else the best of the failures, has any loop cut off
 * and is split into segments at its timestamps.
 */
#include "speech/whisper/window_decoder.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <span>
#include <stdexcept>

#include "speech/whisper/token_rules.h"

namespace speech::whisper {
namespace {

// A loop the model fell into: at least this many copies of one run of text tokens, together at
// least this many tokens. A window that ran out of tokens while too compressible after every
// attempt is cut at a shorter loop.
constexpr std::size_t kLoopCopies = 3;
constexpr std::size_t kLoopTokens = 32;
constexpr std::size_t kRunawayLoopCopies = 2;
constexpr std::size_t kRunawayLoopTokens = 16;

struct Attempt {
    std::vector<int> tokens;  // without the end of text
    // Covers the end of text token too when the attempt reached it.
    double meanLogProbability = 0;
    double compressionRatio = 0;
    float temperature = 0;
    bool ranOut = false;  // stopped by the token limit, not by the end of text
};

// A uniform draw in [0, 1) from the generator's bits alone, the same with every library.
double uniform(std::mt19937_64& random) {
    // The shift leaves 53 random bits, as many as a double holds exactly, so the largest result is
    // 1 - 2^-53 and never rounds up to 1.
    constexpr double kUnit = 0x1p-53;
    return static_cast<double>(random() >> 11) * kUnit;
}

// Picks the highest score at temperature 0 or below, without touching the generator; otherwise
// draws an id in proportion to exp(score / temperature). The scores must not be empty.
int choose(std::span<const float> logits, float temperature, std::mt19937_64& random) {
    const auto best = std::max_element(logits.begin(), logits.end());
    if (temperature <= 0) {
        return static_cast<int>(best - logits.begin());
    }
    std::vector<double> weights(logits.size());
    double total = 0;
    for (std::size_t id = 0; id < logits.size(); ++id) {
        // Subtracting the best score makes the largest weight exp(0) = 1, so nothing overflows at
        // low temperatures. Scores 2 and 1 at temperature 0.5 weigh 1 and 0.135; a uniform 0.9
        // gives a draw of 1.022, which passes the first by 0.022 and lands in the second.
        weights[id] = std::exp((static_cast<double>(logits[id]) - *best) / temperature);
        total += weights[id];
    }
    double draw = uniform(random) * total;
    for (std::size_t id = 0; id < weights.size(); ++id) {
        // Strictly less, so a token whose weight is 0 cannot be drawn.
        if (draw < weights[id]) {
            return static_cast<int>(id);
        }
        draw -= weights[id];
    }
    // Rounding in the subtractions can carry the draw past the last weight; the best token is then
    // the answer.
    return static_cast<int>(best - logits.begin());
}

Attempt decodeAttempt(const TokenScorer& prompted, std::vector<float> logits,
                      const TokenRules& rules, const Vocabulary& vocabulary, float temperature,
                      std::uint64_t seed, std::size_t maxTokens) {
    Attempt attempt;
    attempt.temperature = temperature;
    // Advancing a clone leaves the prompted scorer just after the prompt, where the next attempt
    // has to start.
    const std::unique_ptr<TokenScorer> scorer = prompted.clone();
    std::mt19937_64 random(seed);
    double sumLogProbability = 0;
    std::size_t scored = 0;
    attempt.ranOut = true;
    while (scored < maxTokens) {
        rules.apply(attempt.tokens, logits);
        const int token = choose(logits, temperature, random);
        // Measured on the scores as the rules left them but not divided by the temperature, so
        // attempts at different temperatures can be compared.
        sumLogProbability += logits[static_cast<std::size_t>(token)] - logSumExp(logits);
        ++scored;
        if (token == vocabulary.special().endOfText) {
            attempt.ranOut = false;
            break;
        }
        attempt.tokens.push_back(token);
        // Stops before advancing, as the scores after the last allowed token would go unread.
        if (scored == maxTokens) {
            break;
        }
        try {
            logits = scorer->advance(std::span<const int>(&token, 1));
        } catch (const std::length_error&) {
            // The token already pushed is kept, and ranOut stays true as it does at the token
            // limit.
            break;  // the model's text context is full
        }
    }
    attempt.meanLogProbability = scored == 0 ? 0 : sumLogProbability / static_cast<double>(scored);
    attempt.compressionRatio = compressionRatio(vocabulary.text(attempt.tokens));
    return attempt;
}

// When no attempt passed: a confident one, whose loop is cut, before a doubtful one; one that does
// not loop before one that does; then the likeliest.
Attempt likeliest(const std::vector<Attempt>& attempts, const DecodingOptions& options) {
    const auto lessLikely = [&](const Attempt& a, const Attempt& b) {
        const bool aDoubtful = a.meanLogProbability < options.logProbabilityThreshold;
        const bool bDoubtful = b.meanLogProbability < options.logProbabilityThreshold;
        if (aDoubtful != bDoubtful) {
            return aDoubtful;
        }
        const bool aLoops = a.compressionRatio > options.compressionRatioThreshold;
        const bool bLoops = b.compressionRatio > options.compressionRatioThreshold;
        if (aLoops != bLoops) {
            return aLoops;
        }
        return a.meanLogProbability < b.meanLogProbability;
    };
    // The attempts must not be empty. Among equals max_element returns the first, so the earlier
    // temperature wins a tie.
    return *std::max_element(attempts.begin(), attempts.end(), lessLikely);
}

// A run of text tokens repeated back to back, as text indices.
struct Loop {
    std::size_t from = 0;  // its first copy's start
    std::size_t end = 0;   // its first copy's end, where the repeats begin
};

// The run of `text` whose copies cover the most tokens, or none when no run has the copies and
// tokens asked for.
std::optional<Loop> longestLoop(std::span<const int> text, std::size_t leastCopies,
                                std::size_t leastTokens) {
    std::optional<Loop> longest;
    std::size_t mostCovered = 0;
    for (std::size_t from = 0; from < text.size(); ++from) {
        // Only lengths that leave room for a second copy are tried.
        for (std::size_t length = 1; from + 2 * length <= text.size(); ++length) {
            const auto run = text.subspan(from, length);
            std::size_t copies = 1;
            while (from + (copies + 1) * length <= text.size() &&
                   std::equal(run.begin(), run.end(),
                              text.begin() + static_cast<std::ptrdiff_t>(from + copies * length))) {
                ++copies;
            }
            // A tie keeps the run found first, which is the shortest from the earliest start. For
            // A B four times over, the run A B covers 8 tokens and so does A B A B twice; the
            // former stays, and the cut leaves one A B.
            if (copies >= leastCopies && copies * length >= leastTokens &&
                copies * length > mostCovered) {
                mostCovered = copies * length;
                longest = Loop{from, from + length};
            }
        }
    }
    return longest;
}

// Cuts `tokens` at the first repeat of a loop in their text, if they hold one, and returns it.
std::optional<Loop> cutLoop(std::vector<int>& tokens, const TokenRules& rules, bool runaway) {
    // Timestamps are set aside because they differ between copies and would hide the loop;
    // positions maps each text index back to its place in tokens.
    std::vector<int> text;
    std::vector<std::size_t> positions;
    for (std::size_t at = 0; at < tokens.size(); ++at) {
        if (!rules.isTimestamp(tokens[at])) {
            text.push_back(tokens[at]);
            positions.push_back(at);
        }
    }
    // A 10-token phrase said twice covers 20 tokens, enough for a runaway window but not
    // otherwise. Said three times it covers 30, still short of 32; a fourth copy makes it a loop.
    const std::optional<Loop> loop = longestLoop(text, runaway ? kRunawayLoopCopies : kLoopCopies,
                                                 runaway ? kRunawayLoopTokens : kLoopTokens);
    if (!loop) {
        return std::nullopt;
    }
    // With T for a timestamp, T a b T T a b T has its text at positions 1, 2, 5 and 6. A loop
    // ending at text index 2 cuts at position 5 and leaves T a b T T, so the first copy keeps its
    // closing timestamp.
    tokens.resize(positions[loop->end]);
    return loop;
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\n\r");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\n\r") - first + 1);
}

// A timestamp closes the text before it, or moves the start when there is none. So 0.00 "hello"
// 2.00 2.00 "there" gives a closed segment from 0 to 2 s and an open one from 2 s to the end of
// the audio.
std::vector<Segment> segmentsOf(std::span<const int> tokens, const TokenRules& rules,
                                const Vocabulary& vocabulary, double audioSeconds) {
    std::vector<Segment> segments;
    double start = 0;
    std::vector<int> text;
    const auto close = [&](double end, bool closed) {
        std::string words = trimmed(vocabulary.text(text));
        // Text that is nothing but white space makes no segment, yet its tokens are still cleared
        // so they do not leak into the next one.
        if (!words.empty()) {
            segments.push_back({start, end, std::move(words), text, closed});
        }
        text.clear();
    };
    for (const int token : tokens) {
        if (!rules.isTimestamp(token)) {
            text.push_back(token);
        } else if (text.empty()) {
            start = rules.secondsOf(token);
        } else {
            close(rules.secondsOf(token), true);
            start = rules.secondsOf(token);
        }
    }
    if (!text.empty()) {
        // The start may lie at or past the end of the audio; the maximum still gives the segment a
        // length of at least one timestamp step.
        close(std::max(audioSeconds, start + kSecondsPerTimestamp), false);
    }
    return segments;
}

// A token the vocabulary lacks has probability 0, so a model without a no-speech token reports no
// silence.
double probabilityOf(std::span<const float> logits, std::optional<int> token) {
    if (!token || static_cast<std::size_t>(*token) >= logits.size()) {
        return 0;
    }
    return std::exp(logits[static_cast<std::size_t>(*token)] - logSumExp(logits));
}

}  // namespace

// Bytes before compression over bytes after: 200 bytes packed into 50 give 4. Very short text can
// fall below 1, as zlib adds bytes of its own.
double compressionRatio(const std::string& text) {
    if (text.empty()) {
        return 0;
    }
    // Goes in as the buffer's capacity, the worst case for this length, and comes back from
    // compress2 as the bytes written.
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::vector<Bytef> compressed(size);
    if (compress2(compressed.data(), &size, reinterpret_cast<const Bytef*>(text.data()),
                  static_cast<uLong>(text.size()), Z_DEFAULT_COMPRESSION) != Z_OK) {
        throw std::runtime_error("zlib could not compress a window's text");
    }
    return static_cast<double>(text.size()) / static_cast<double>(size);
}

WindowTranscript decodeWindow(const TokenScorerFactory& makeScorer, const Vocabulary& vocabulary,
                              const ModelConfig& config, const Prompt& prompt, double audioSeconds,
                              const DecodingOptions& options) {
    if (prompt.start.empty()) {
        throw std::invalid_argument("a window's prompt has no start of transcript");
    }
    const TokenRules rules(
        vocabulary, config,
        options.timestampsWithinAudio ? std::optional<double>(audioSeconds) : std::nullopt);
    // The model tells speech from silence right after the start of transcript.
    const std::unique_ptr<TokenScorer> scorer = makeScorer();
    // The start token goes last, so the scores returned are those that follow it; the rest of the
    // prompt waits until silence has been judged.
    std::vector<int> opening = prompt.previous;
    opening.push_back(prompt.start.front());
    std::vector<float> logits = scorer->advance(opening);
    // Token ids index the scores directly, so the two sizes must agree before any are looked up.
    if (logits.size() != vocabulary.size()) {
        throw std::invalid_argument("the scores hold " + std::to_string(logits.size()) +
                                    " tokens where the vocabulary has " +
                                    std::to_string(vocabulary.size()));
    }
    std::optional<int> noSpeech = vocabulary.find("<|nospeech|>");
    if (!noSpeech) {
        noSpeech = vocabulary.find("<|nocaptions|>");
    }
    WindowTranscript transcript;
    transcript.noSpeechProbability = probabilityOf(logits, noSpeech);
    if (transcript.noSpeechProbability > options.certainNoSpeechThreshold) {
        transcript.skipped = true;
        return transcript;
    }
    // The scores after the last prompt token are where every attempt begins. With a single start
    // token, those from the first advance already are.
    if (prompt.start.size() > 1) {
        logits = scorer->advance(std::span<const int>(prompt.start).subspan(1));
    }

    const bool silent = transcript.noSpeechProbability > options.noSpeechThreshold;
    // An empty list still means one greedy attempt, which also ensures likeliest has something to
    // choose from.
    const std::vector<float> temperatures =
        options.temperatures.empty() ? std::vector<float>{0.0F} : options.temperatures;
    std::vector<Attempt> attempts;
    std::optional<Attempt> kept;
    for (std::size_t index = 0; index < temperatures.size(); ++index) {
        // Adding the index to the seed gives each attempt its own draws while a repeated call
        // gives the same ones.
        Attempt attempt = decodeAttempt(*scorer, logits, rules, vocabulary, temperatures[index],
                                        options.seed + index, options.maxTokens);
        const bool doubtful = attempt.meanLogProbability < options.logProbabilityThreshold;
        // A doubtful attempt on a window that seems silent is not retried, even if it loops: it is
        // kept here and skipped below, as another temperature would only look for words in
        // silence.
        const bool retry =
            (attempt.compressionRatio > options.compressionRatioThreshold || doubtful) &&
            !(silent && doubtful);
        if (!retry) {
            kept = std::move(attempt);
            break;
        }
        attempts.push_back(std::move(attempt));
    }
    // Has to be noted before the fallback fills kept, after which a failed attempt would look like
    // a passed one.
    const bool passed = kept.has_value();
    if (!kept) {
        kept = likeliest(attempts, options);
    }

    // These figures describe the attempt as decoded; they are not recomputed if a loop is cut from
    // it below.
    transcript.meanLogProbability = kept->meanLogProbability;
    transcript.compressionRatio = kept->compressionRatio;
    transcript.temperature = kept->temperature;
    const bool doubtful = kept->meanLogProbability < options.logProbabilityThreshold;
    transcript.skipped = (silent && doubtful) || (options.skipUnreliable && !passed && doubtful);
    if (transcript.skipped) {
        return transcript;
    }
    const bool runaway = kept->ranOut && kept->compressionRatio > options.compressionRatioThreshold;
    const std::optional<Loop> loop = cutLoop(kept->tokens, rules, runaway);
    transcript.repetitionCut = loop.has_value();
    // Nothing but a loop: no more text before it than in one copy of it.
    if (options.skipUnreliable && !passed && loop && loop->from <= loop->end - loop->from) {
        transcript.skipped = true;
        transcript.tokens.clear();
        return transcript;
    }
    // Must come before the tokens are moved out on the next line.
    transcript.segments = segmentsOf(kept->tokens, rules, vocabulary, audioSeconds);
    transcript.tokens = std::move(kept->tokens);
    return transcript;
}

}  // namespace speech::whisper
