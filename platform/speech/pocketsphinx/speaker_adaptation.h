#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/speech/pocketsphinx/sphinx_decoder.h"

namespace platform::speech {

// One utterance to adapt to: its cepstra and the words a first pass recognised in it.
struct AdaptationUtterance {
    const Cepstra* cepstra = nullptr;
    std::vector<std::string> words;
};

// The model the statistics tools adapt: the acoustic model's files, with its model definition
// as text and rebuilt mixture weights, written into `folder`. False when it cannot be written.
bool prepareAdaptationModel(const std::filesystem::path& acousticModel,
                            const std::filesystem::path& folder);

// Writes the entries of `dictionary` for `words`, their alternative pronunciations included and
// in the dictionary's order, to `smaller`: the statistics tools read their whole dictionary on
// every run, which for a full one costs as much as aligning a quarter of a minute of speech.
// False when either file cannot be read or written.
bool writeDictionaryFor(const std::filesystem::path& dictionary, const std::set<std::string>& words,
                        const std::filesystem::path& smaller);

// A speaker adaptation transform (one MLLR regression class) for the acoustic model is estimated
// from utterances and their hypotheses in two steps: sphinxtrain's `bw` collects the Baum-Welch
// statistics (run in `parts` pieces, up to `concurrency` at once), `mllr_solve` turns them into
// the transform. The tools' files go into the job's folder; on a failure (tools missing or
// failing, nothing to adapt to) a step returns nothing and says why in `failure`.
struct AdaptationJob {
    ModelFiles model;
    std::filesystem::path tools;            // holds `bw` and `mllr_solve`
    std::filesystem::path adaptationModel;  // as prepareAdaptationModel writes it
    std::filesystem::path folder;           // for the tools' files
    size_t parts = 1;
    unsigned concurrency = 1;
};
struct AdaptationStatistics {
    std::vector<std::filesystem::path> accumulators;
    double logLikelihood = 0;  // of the utterances aligned to their words
};
std::optional<AdaptationStatistics> collectStatistics(
    const AdaptationJob& job, const std::vector<AdaptationUtterance>& utterances,
    std::string& failure);
// The same in two steps, so that every file is in place before any tool runs: a signal that
// ends the process then meets no file still being written.
struct StatisticsInput {
    size_t parts = 1;
    std::vector<std::filesystem::path> accumulators;  // a folder for each part's statistics
};
std::optional<StatisticsInput> writeStatisticsInput(
    const AdaptationJob& job, const std::vector<AdaptationUtterance>& utterances,
    std::string& failure);
std::optional<AdaptationStatistics> collectStatistics(const AdaptationJob& job,
                                                      const StatisticsInput& input,
                                                      std::string& failure);
// The transform's file, inside the job's folder.
std::optional<std::filesystem::path> solveMllr(const AdaptationJob& job,
                                               const AdaptationStatistics& statistics,
                                               std::string& failure);

// Rebuilds the model's mixture weights, which the statistics tools need, from the quantised
// weights PocketSphinx loads ("sendump"): each byte is a negative log weight in steps of
// 1024 units of log base 1.0001. Returns false when `sendump` cannot be read as such.
bool rebuildMixtureWeights(const std::filesystem::path& sendump,
                           const std::filesystem::path& mixtureWeights);

}  // namespace platform::speech
