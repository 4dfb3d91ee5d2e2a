/*
 * Loads the model from its path and delegates to the constructor that owns it.
 */
#include "transcribe-cli/align/acoustic_model_runner.h"

namespace quillery {

Aligner::Aligner(const std::filesystem::path& modelURL, bool cpuOnly)
    : Aligner(platform::model::loadAcousticModel(modelURL, cpuOnly)) {}

}  // namespace quillery
