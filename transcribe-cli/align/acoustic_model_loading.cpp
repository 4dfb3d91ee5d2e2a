/*
 * Loads the acoustic model from disk and passes its ownership to the other constructor.
 */
#include "transcribe-cli/align/acoustic_model_runner.h"

namespace quillery {

Aligner::Aligner(const std::filesystem::path& modelURL, const platform::model::LoadOptions& options)
    : Aligner(platform::model::loadAcousticModel(modelURL, options)) {}

}  // namespace quillery
