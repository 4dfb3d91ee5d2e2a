#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/speech/speech_engine.h"
#include "speech/common/pass_progress.h"
#include "speech/common/utterance_splitter.h"
#include "speech/pocketsphinx/decoder_settings.h"
#include "speech/pocketsphinx/sphinx_decoder.h"

namespace speech::pocketsphinx {

// Recognises a whole recording in two passes: it is cut at pauses into utterances, which a first
// pass decodes on `decoders` threads; a speaker adaptation transform is estimated from the
// hypotheses of the utterances in the adaptation window; a second pass with it decodes every
// utterance. The results are in audio order. An adaptation that fails is logged with its reason
// and leaves the first pass's words.
class TwoPassAnalyzer {
  public:
    TwoPassAnalyzer(ModelFiles model, unsigned decoders, RecognitionSettings settings);

    // The recording's results, an utterance with words each; once per analyzer.
    std::vector<platform::speech::Result> analyze(const platform::speech::Recording& recording,
                                                  const platform::speech::Progress& progress);

  private:
    using Run = platform::speech::Run;
    using UtteranceRuns = std::vector<std::vector<Run>>;

    UtteranceRuns recognise(const std::vector<int16_t>& pcm, PassProgress& progress);
    void decode(const std::vector<int16_t>& pcm, size_t begin, size_t end,
                const DecoderOptions& options, const std::filesystem::path& transform, double warp,
                std::vector<Cepstra>& cepstra, UtteranceRuns& runs, PassProgress& progress) const;
    std::span<const int16_t> samplesOf(const std::vector<int16_t>& pcm, size_t i) const;
    double startOf(size_t i) const;
    size_t adaptationWindow() const;
    size_t samplesOf(size_t begin, size_t end) const;
    void log(const std::string& line) const;

    ModelFiles model_;
    unsigned decoders_;
    RecognitionSettings settings_;
    std::vector<SampleRange> utterances_;
};

}  // namespace speech::pocketsphinx
