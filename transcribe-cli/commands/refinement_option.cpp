#include "transcribe-cli/commands/refinement_option.h"

#include "platform/process/core_budget.h"
#include "transcribe-cli/places/transcriber_places.h"

namespace quillery {

std::unique_ptr<refine::Refiner> refinerFor(const CommandLine& line) {
    if (line.flag(kNoRefineFlag)) {
        return nullptr;
    }
    const auto& places = TranscriberPlaces::forThisPlatform();
    return std::make_unique<refine::Refiner>(refine::RefinerSettings{
        places.hmmAcousticModel, places.hmmDictionary, platform::coreBudget()});
}

}  // namespace quillery
