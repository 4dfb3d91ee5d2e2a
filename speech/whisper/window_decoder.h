#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "speech/whisper/model_config.h"
#include "speech/whisper/prompt.h"
#include "speech/whisper/token_scorer.h"
#include "speech/whisper/vocabulary.h"

namespace speech::whisper {

// How a window is decoded: greedily first, then by sampling at each higher temperature while the
// result looks like a loop (too compressible) or the model doubts it (a low mean log-probability).
struct DecodingOptions {
    std::vector<float> temperatures = {0.0F, 0.2F, 0.4F, 0.6F, 0.8F, 1.0F};
    // Sampling draws from this seed afresh in every window, so a window's text does not depend on
    // which windows were decoded before it or on which thread.
    std::uint64_t seed = 0;
    double compressionRatioThreshold = 2.4;
    double logProbabilityThreshold = -1.0;
    // A window is silence when its no-speech probability is above this and its mean
    // log-probability below logProbabilityThreshold.
    double noSpeechThreshold = 0.6;
    // Beyond that rule: a window whose no-speech probability is above this is silence whatever
    // its text (over digital silence the models write a confident "you").
    double certainNoSpeechThreshold = 0.9;
    // And a window that no attempt passed gives no text when the one kept is doubtful (its mean
    // log-probability below logProbabilityThreshold) or says little but a loop (no more text
    // before it than in one copy of it): what tones and noise make the models say.
    bool skipUnreliable = true;
    std::size_t maxTokens = 224;
    // Leaves out timestamps later than the window's audio.
    bool timestampsWithinAudio = true;
};

// A stretch of text between two timestamps.
struct Segment {
    double start = 0;  // seconds within the window
    double end = 0;
    std::string text;         // as the model writes it, with its case and punctuation, trimmed
    std::vector<int> tokens;  // its text tokens
    // False for text the window ended in before its closing timestamp: it ends at the audio's end.
    bool closed = true;
};

struct WindowTranscript {
    std::vector<Segment> segments;
    // Every token kept (text and timestamps, without the end of text): what the next window may be
    // conditioned on.
    std::vector<int> tokens;
    double meanLogProbability = 0;
    double compressionRatio = 0;
    double noSpeechProbability = 0;
    float temperature = 0;       // of the attempt that was kept
    bool skipped = false;        // silence or unreliable text: no segments
    bool repetitionCut = false;  // the text was cut where a loop began repeating
};

// A decoder over one window's audio with nothing fed yet.
using TokenScorerFactory = std::function<std::unique_ptr<TokenScorer>()>;

// Decodes one window of `audioSeconds` of audio from `prompt`. Makes one scorer, feeds it the
// previous text and the start of transcript (where it reads the no-speech probability), then the
// rest of the prompt, and decodes each attempt on a clone of it. Throws std::invalid_argument when
// the prompt has no start or the scorer's logits are not one per vocabulary entry, and what the
// scorer throws but std::length_error (a full text context ends the attempt).
WindowTranscript decodeWindow(const TokenScorerFactory& makeScorer, const Vocabulary& vocabulary,
                              const ModelConfig& config, const Prompt& prompt, double audioSeconds,
                              const DecodingOptions& options);

// The size of `text` over the size zlib compresses it to: high for text that repeats itself.
double compressionRatio(const std::string& text);

}  // namespace speech::whisper
