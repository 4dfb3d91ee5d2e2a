#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/speech/speech_engine.h"
#include "speech/pocketsphinx/decoder_settings.h"

struct cmd_ln_s;
struct ps_decoder_s;
struct fe_s;

namespace speech::pocketsphinx {

struct ModelFiles {
    std::string locale;
    std::filesystem::path acousticModel;  // folder
    std::filesystem::path languageModel;
    std::filesystem::path dictionary;
};

// Cepstra of one utterance: 13 coefficients a frame, 100 frames a second.
struct Cepstra {
    static constexpr size_t kCoefficients = 13;
    std::vector<float> values;
    size_t frames() const { return values.size() / kCoefficients; }
};

// One PocketSphinx decoder; not shared between threads. Every utterance is decoded from its own
// samples alone: the cepstra come from a front end made afresh for it, because the decoder's own
// front end carries state from one utterance into the next.
class SphinxDecoder {
  public:
    // `mllr`, when not empty, is a speaker adaptation transform applied to the acoustic model.
    SphinxDecoder(const ModelFiles& model, const DecoderOptions& options,
                  const std::filesystem::path& mllr = {});
    ~SphinxDecoder();
    SphinxDecoder(const SphinxDecoder&) = delete;
    SphinxDecoder& operator=(const SphinxDecoder&) = delete;

    // `warp` scales the frequency axis of the filter bank (1 leaves it as the model's).
    Cepstra cepstra(std::span<const int16_t> samples, double warp = 1.0) const;
    // The recognised words as runs with whitespace runs between them; `offset` is the
    // utterance's start in the recording, in seconds.
    std::vector<platform::speech::Run> decode(const Cepstra& cepstra, double offset);

  private:
    fe_s* makeFrontEnd(double warp) const;

    cmd_ln_s* config_ = nullptr;
    ps_decoder_s* decoder_ = nullptr;
    double frameSeconds_ = 0.01;
    // Where the edge between two frames lies after the start of the later frame's window.
    double edgeOffsetSeconds_ = 0;
};

// The words of decoded runs, without the whitespace runs.
std::vector<std::string> wordsOf(const std::vector<platform::speech::Run>& runs);

}  // namespace speech::pocketsphinx
