#include "speech/pocketsphinx/speaker_transform.h"

#include <algorithm>
#include <set>

#include "foundation/parallel_for.h"
#include "speech/pocketsphinx/adaptation_model.h"
#include "speech/pocketsphinx/speaker_adaptation.h"

namespace speech::pocketsphinx {
namespace {

constexpr size_t kFramesPerStatisticsPart = 6000;  // a minute of audio

// The statistics of the window's words under each warp, `atOnce` warps at a time, once every
// warp's input is written; nothing for a warp whose statistics could not be collected, and the
// first warp's reason for that in `failure`.
template <typename JobFor>
std::vector<std::optional<AdaptationStatistics>> statisticsUnderEachWarp(
    const std::vector<std::vector<Cepstra>>& warped,
    const std::vector<std::vector<std::string>>& words, JobFor jobFor, size_t atOnce,
    std::string& failure) {
    std::vector<std::optional<AdaptationStatistics>> statistics(warped.size());
    std::vector<std::optional<StatisticsInput>> inputs(warped.size());
    std::vector<std::string> failures(warped.size());
    for (size_t w = 0; w < warped.size(); ++w) {
        std::vector<AdaptationUtterance> chosen;
        for (size_t i = 0; i < words.size(); ++i) {
            chosen.push_back({&warped[w][i], words[i]});
        }
        inputs[w] = writeStatisticsInput(jobFor(w), chosen, failures[w]);
    }
    foundation::parallelFor(warped.size(), atOnce, [&] {
        return [&](size_t w) {
            if (inputs[w]) {
                statistics[w] = collectStatistics(jobFor(w), *inputs[w], failures[w]);
            }
        };
    });
    for (size_t w = 0; w < warped.size(); ++w) {
        if (!statistics[w] && failure.empty()) {
            failure = failures[w];
        }
    }
    return statistics;
}

}  // namespace

std::optional<SpeakerTransform> estimateSpeakerTransform(const SpeakerTransformInput& input,
                                                         const std::filesystem::path& folder,
                                                         std::string& failure) {
    const auto& warped = *input.warped;
    const size_t window = input.words.size();
    std::set<std::string> vocabulary;
    size_t frames = 0;
    for (size_t i = 0; i < window; ++i) {
        vocabulary.insert(input.words[i].begin(), input.words[i].end());
        frames += warped.empty() ? 0 : warped.front()[i].frames();
    }
    if (warped.empty() || vocabulary.empty()) {
        return std::nullopt;
    }
    auto model = input.model;
    const auto adaptationModel = folder / "model";
    if (!prepareAdaptationModel(model.acousticModel, adaptationModel)) {
        failure = "the acoustic model could not be prepared for the statistics tools";
        return std::nullopt;
    }
    const auto dictionary = folder / "dictionary";
    if (!writeDictionaryFor(model.dictionary, vocabulary, dictionary)) {
        failure = "the dictionary of the window's words could not be written";
        return std::nullopt;
    }
    model.dictionary = dictionary;  // the tools need the window's words only
    // The pieces depend on the audio alone, so the summed statistics (and the transforms) are the
    // same on any number of cores.
    const size_t parts = 1 + frames / kFramesPerStatisticsPart;
    const unsigned perWarp = std::max(1u, std::min<unsigned>(input.cores, unsigned(parts)));
    auto jobFor = [&](size_t w) {
        return AdaptationJob{model,           input.tools,
                             adaptationModel, folder / ("warp" + std::to_string(w)),
                             parts,           perWarp};
    };
    const auto statistics =
        statisticsUnderEachWarp(warped, input.words, jobFor, input.cores / perWarp, failure);
    std::optional<size_t> best;
    for (size_t w = 0; w < statistics.size(); ++w) {
        if (statistics[w] &&
            (!best || statistics[w]->logLikelihood > statistics[*best]->logLikelihood)) {
            best = w;
        }
    }
    if (!best) {
        return std::nullopt;
    }
    failure.clear();  // a warp that failed where another succeeded is not the adaptation's failure
    const auto transform = solveMllr(jobFor(*best), *statistics[*best], failure);
    return transform ? std::optional<SpeakerTransform>(SpeakerTransform{*transform, *best})
                     : std::nullopt;
}

}  // namespace speech::pocketsphinx
