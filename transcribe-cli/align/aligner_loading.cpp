/*
 * Loads a model from its path and passes it to Aligner's owning constructor.
 */
#include "transcribe-cli/align/aligner.h"

namespace quillery {

Aligner::Aligner(const std::filesystem::path& modelURL, bool cpuOnly)
    : Aligner(platform::model::loadAcousticModel(modelURL, cpuOnly)) {}

}  // namespace quillery
