#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/speech/speech_engine.h"
#include "speech/common/ordered_results.h"
#include "speech/common/pass_progress.h"
#include "speech/common/utterance_splitter.h"
#include "speech/pocketsphinx/decoder_settings.h"
#include "speech/pocketsphinx/sphinx_transcriber.h"

namespace platform::speech {

// Recognises a whole recording in two passes: it is cut at pauses into utterances, which a first
// pass decodes on `decoders` threads; a speaker adaptation transform is estimated from the
// hypotheses of the utterances in the adaptation window; a second pass with it decodes every
// utterance. The results go to the transcriber's sequence in audio order. An adaptation that
// fails is logged with its reason and leaves the first pass's words.
class TwoPassAnalyzer final : public Analyzer {
  public:
    TwoPassAnalyzer(std::shared_ptr<SphinxTranscriber> transcriber, unsigned decoders,
                    RecognitionSettings settings);

    std::optional<double> analyzeSequence(const std::filesystem::path& audio) override;
    void finalizeAndFinish(double through) override;
    void finalizeAndFinishThroughEndOfInput() override;
    void observeProgress(std::function<void(double)> observer) override;

  private:
    using UtteranceRuns = std::vector<std::vector<Run>>;

    UtteranceRuns recognise(const std::vector<int16_t>& pcm, PassProgress& progress);
    void decode(const std::vector<int16_t>& pcm, size_t begin, size_t end,
                const DecoderOptions& options, const std::filesystem::path& transform, double warp,
                std::vector<Cepstra>& cepstra, UtteranceRuns& runs, PassProgress& progress) const;
    std::span<const int16_t> samplesOf(const std::vector<int16_t>& pcm, size_t i) const;
    double startOf(size_t i) const;
    size_t adaptationWindow() const;
    size_t samplesOf(size_t begin, size_t end) const;
    void deliver(size_t i, std::vector<Run> runs);
    void log(const std::string& line) const;

    std::shared_ptr<SphinxTranscriber> transcriber_;
    std::shared_ptr<OrderedResults> results_;
    unsigned decoders_;
    RecognitionSettings settings_;
    std::function<void(double)> observer_;
    std::vector<SampleRange> utterances_;
};

}  // namespace platform::speech
