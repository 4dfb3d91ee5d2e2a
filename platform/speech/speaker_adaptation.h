#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/speech/sphinx_decoder.h"

namespace platform::speech {

// One utterance to adapt to: its cepstra and the words a first pass recognised in it.
struct AdaptationUtterance {
    const Cepstra* cepstra = nullptr;
    std::vector<std::string> words;
};

// Estimates a speaker adaptation transform (one MLLR regression class) for the acoustic model
// from utterances and their hypotheses, with sphinxtrain's `bw` (Baum-Welch statistics, run in
// `parts` pieces, up to `concurrency` at once) and `mllr_solve`. Returns the transform's file
// inside the job's folder, or nothing when it cannot be estimated (tools missing or failing,
// nothing to adapt to); the reason goes to `failure`.
struct AdaptationJob {
    ModelFiles model;
    std::filesystem::path tools;   // holds `bw` and `mllr_solve`
    std::filesystem::path folder;  // for the tools' files
    size_t parts = 1;
    unsigned concurrency = 1;
};
std::optional<std::filesystem::path> estimateMllr(
    const AdaptationJob& job, const std::vector<AdaptationUtterance>& utterances,
    std::string& failure);

// Rebuilds the model's mixture weights, which the statistics tools need, from the quantised
// weights PocketSphinx loads ("sendump"): each byte is a negative log weight in steps of
// 1024 units of log base 1.0001. Returns false when `sendump` cannot be read as such.
bool rebuildMixtureWeights(const std::filesystem::path& sendump,
                           const std::filesystem::path& mixtureWeights);

}  // namespace platform::speech
