#include "speech/pocketsphinx/two_pass_analyzer.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "foundation/parallel_for.h"
#include "platform/audio/samples.h"
#include "platform/files/temporary_folder.h"
#include "platform/process/current_process.h"
#include "speech/pocketsphinx/speaker_transform.h"

namespace speech::pocketsphinx {
namespace {

using platform::speech::Result;

// The passes' usual shares of the time a recording takes.
constexpr double kFirstPassShare = 0.3;
constexpr double kAdaptationShare = 0.1;

// The samples the decoders are given: the recording's floats scaled by 32767, a hair below its
// own 16-bit values, as they always were (the words, and the settings tuned on them, stay).
std::vector<int16_t> decoderSamples(std::vector<int16_t> samples) {
    std::transform(samples.begin(), samples.end(), samples.begin(), [](int16_t sample) {
        return static_cast<int16_t>(std::lround(platform::audio::floatOfPcm16(sample) * 32767));
    });
    return samples;
}

// Runs `work(decoder, i)` for every utterance index below `count` on up to `threads` threads,
// each with a decoder of its own.
template <typename Work>
void forEachUtterance(size_t count, unsigned threads, const ModelFiles& model,
                      const DecoderOptions& options, const std::filesystem::path& mllr,
                      const Work& work) {
    foundation::parallelFor(count, threads, [&] {
        return [&, decoder = std::make_unique<SphinxDecoder>(model, options, mllr)](size_t i) {
            work(*decoder, i);
        };
    });
}

}  // namespace

TwoPassAnalyzer::TwoPassAnalyzer(ModelFiles model, unsigned decoders, RecognitionSettings settings)
    : model_(std::move(model)), decoders_(std::max(1u, decoders)), settings_(std::move(settings)) {}

std::vector<Result> TwoPassAnalyzer::analyze(const platform::speech::Recording& recording,
                                             const platform::speech::Progress& progress) {
    // Both passes decode every utterance: the whole recording is held.
    auto samples = recording.samples(0, recording.sampleCount());
    utterances_ = splitAtPauses(samples);
    PassProgress passes(progress);
    auto runs = recognise(decoderSamples(std::move(samples)), passes);
    std::vector<Result> results;
    for (size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].empty()) {
            continue;
        }
        const auto& u = utterances_[i];
        results.push_back(
            Result{std::move(runs[i]), {startOf(i), (u.end - u.begin) / kUtteranceSampleRate}});
    }
    return results;
}

// The first pass covers the adaptation window only (the whole of a short recording); the second
// pass, with the transform and the warp it was estimated under, covers everything.
TwoPassAnalyzer::UtteranceRuns TwoPassAnalyzer::recognise(const std::vector<int16_t>& pcm,
                                                          PassProgress& progress) {
    const size_t count = utterances_.size();
    const size_t window = settings_.adapt ? adaptationWindow() : count;
    const auto warps = settings_.adapt ? settings_.warps : std::vector<double>{};
    std::vector<Cepstra> cepstra(count);
    std::vector<std::vector<Cepstra>> warped(warps.size(), std::vector<Cepstra>(count));
    UtteranceRuns first(count);
    progress.startPass(0, settings_.adapt ? kFirstPassShare : 1.0, samplesOf(0, window));
    forEachUtterance(
        window, decoders_, model_, settings_.firstPass, {}, [&](SphinxDecoder& decoder, size_t i) {
            const auto samples = samplesOf(pcm, i);
            cepstra[i] = decoder.cepstra(samples);
            for (size_t w = 0; w < warps.size(); ++w) {
                warped[w][i] = warps[w] == 1.0 ? cepstra[i] : decoder.cepstra(samples, warps[w]);
            }
            first[i] = decoder.decode(cepstra[i], startOf(i));
            progress.advance(samples.size());
        });
    if (!settings_.adapt) {
        return first;
    }
    std::string failure;
    try {
        platform::TemporaryFolder folder("quillery-adapt-");
        SpeakerTransformInput input{model_, settings_.statisticsTools, &warped, {}, decoders_};
        for (size_t i = 0; i < window; ++i) {
            input.words.push_back(wordsOf(first[i]));
        }
        // The second pass reads the transform from the folder: it goes once that pass is done.
        const auto removeFolder = [&] {
            if (const auto error = folder.remove()) {
                log("could not remove " + folder.path().string() + ": " + error.message());
            }
        };
        if (const auto adaptation = estimateSpeakerTransform(input, folder.path(), failure)) {
            UtteranceRuns second(count);
            progress.startPass(kFirstPassShare + kAdaptationShare, 1.0, samplesOf(0, count));
            decode(pcm, 0, count, settings_.secondPass, adaptation->transform,
                   warps[adaptation->warp], warped[adaptation->warp], second, progress);
            removeFolder();
            return second;
        }
        removeFolder();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!failure.empty()) {
        log("the speaker adaptation failed, so the first pass's words stand: " + failure);
    }
    // An adaptation that fails leaves the first pass's words, and the rest of the recording
    // decoded as the first pass would have: worse, never lost.
    progress.startPass(kFirstPassShare + kAdaptationShare, 1.0, samplesOf(window, count));
    decode(pcm, window, count, settings_.firstPass, {}, 1.0, cepstra, first, progress);
    return first;
}

// Decodes utterances [begin, end) into `runs`, computing their cepstra (under `warp`) where not
// yet done.
void TwoPassAnalyzer::decode(const std::vector<int16_t>& pcm, size_t begin, size_t end,
                             const DecoderOptions& options, const std::filesystem::path& transform,
                             double warp, std::vector<Cepstra>& cepstra, UtteranceRuns& runs,
                             PassProgress& progress) const {
    forEachUtterance(end - begin, decoders_, model_, options, transform,
                     [&](SphinxDecoder& decoder, size_t k) {
                         const size_t i = begin + k;
                         const auto samples = samplesOf(pcm, i);
                         if (cepstra[i].values.empty()) {
                             cepstra[i] = decoder.cepstra(samples, warp);
                         }
                         runs[i] = decoder.decode(cepstra[i], startOf(i));
                         progress.advance(samples.size());
                     });
}

std::span<const int16_t> TwoPassAnalyzer::samplesOf(const std::vector<int16_t>& pcm,
                                                    size_t i) const {
    const auto& u = utterances_[i];
    return {pcm.data() + u.begin, u.end - u.begin};
}

double TwoPassAnalyzer::startOf(size_t i) const {
    return utterances_[i].begin / kUtteranceSampleRate;
}

// The utterances that start within the adaptation window.
size_t TwoPassAnalyzer::adaptationWindow() const {
    size_t window = 0;
    while (window < utterances_.size() &&
           utterances_[window].begin / kUtteranceSampleRate < settings_.adaptationSeconds) {
        ++window;
    }
    return window;
}

size_t TwoPassAnalyzer::samplesOf(size_t begin, size_t end) const {
    size_t samples = 0;
    for (size_t i = begin; i < end; ++i) {
        samples += utterances_[i].end - utterances_[i].begin;
    }
    return samples;
}

void TwoPassAnalyzer::log(const std::string& line) const {
    if (settings_.log) {
        settings_.log(line);
    } else {
        // Prefixed with the program's name, as a command-line tool's diagnostics are.
        const auto program = platform::currentExecutable();
        std::cerr << (program ? program->filename().string() + ": " : "") << line << '\n';
    }
}

}  // namespace speech::pocketsphinx
