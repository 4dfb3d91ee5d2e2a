/*
 * Turns the command line's choice about refinement into an owned Refiner or a null pointer, which
 * runAlign tests before preparing it.
 */
#include "transcribe-cli/commands/refinement_option.h"

#include "transcribe-cli/places/transcriber_places.h"

namespace quillery {

std::unique_ptr<refine::Refiner> refinerFor(const CommandLine& line, unsigned threads) {
    if (line.flag(kNoRefineFlag)) {
        return nullptr;
    }
    const auto& places = TranscriberPlaces::forThisPlatform();
    return std::make_unique<refine::Refiner>(
        refine::RefinerSettings{places.hmmAcousticModel, places.hmmDictionary, threads});
}

}  // namespace quillery
