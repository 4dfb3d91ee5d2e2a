#pragma once

#include <filesystem>

namespace quillery {

// The fixed places of the data the transcriber reads that is not its own, one table per
// platform. An empty place means the platform has no such thing.
struct TranscriberPlaces {
    // The HMM acoustic model that refines word edges, and its pronouncing dictionary.
    std::filesystem::path hmmAcousticModel;
    std::filesystem::path hmmDictionary;

    static TranscriberPlaces forMacOS();
    static TranscriberPlaces forLinux();
    // The table of the platform this build runs on.
    static const TranscriberPlaces& forThisPlatform();
};

}  // namespace quillery
