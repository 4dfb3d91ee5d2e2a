#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "speech/pocketsphinx/sphinx_decoder.h"

namespace speech::pocketsphinx {

// One utterance to adapt to: its cepstra and the words a first pass recognised in it.
struct AdaptationUtterance {
    const Cepstra* cepstra = nullptr;
    std::vector<std::string> words;
};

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

}  // namespace speech::pocketsphinx
