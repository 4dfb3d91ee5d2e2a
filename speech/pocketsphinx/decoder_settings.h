#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace speech::pocketsphinx {

// PocketSphinx options ("-beam", "1e-48") added to the locale's model files for one pass.
using DecoderOptions = std::vector<std::pair<std::string, std::string>>;

// Sets an option, replacing an earlier value of it (PocketSphinx refuses an option given twice).
void setOption(DecoderOptions& options, const std::string& name, const std::string& value);

// How a recording is recognised: a first pass; from its hypotheses a speaker adaptation
// transform; a second pass with it. Without adaptation the first pass is the result.
struct RecognitionSettings {
    DecoderOptions firstPass;
    DecoderOptions secondPass;
    bool adapt = true;
    // The transform is estimated from the utterances that start within this much audio, so a
    // long recording costs no more to adapt to than its opening minutes.
    double adaptationSeconds = 300;
    // The frequency warps of the filter bank tried for the speaker: a transform is estimated
    // under each, and the second pass runs under the one that fits the first pass's words best.
    std::vector<double> warps = {1.0};
    // Where sphinxtrain's statistics tools are.
    std::filesystem::path statisticsTools = "/usr/lib/sphinxtrain";
    // Told why a step that recognition recovers from failed (a speaker adaptation that could
    // not be estimated, say), in a line; standard error when not set.
    std::function<void(const std::string&)> log;
};

// The settings chosen by measurement on read English speech.
RecognitionSettings defaultRecognitionSettings();

}  // namespace speech::pocketsphinx
