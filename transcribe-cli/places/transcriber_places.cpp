/*
 * Gives the fixed paths of the HMM model and its dictionary, with the platform's table picked at
 * compile time.
 */
#include "transcribe-cli/places/transcriber_places.h"

namespace quillery {

TranscriberPlaces TranscriberPlaces::forMacOS() {
    return {};  // no PocketSphinx model comes with the system
}

TranscriberPlaces TranscriberPlaces::forLinux() {
    // Debian's pocketsphinx-en-us.
    return {"/usr/share/pocketsphinx/model/en-us/en-us",
            "/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict"};
}

const TranscriberPlaces& TranscriberPlaces::forThisPlatform() {
#if defined(__APPLE__)
    static const TranscriberPlaces places = forMacOS();
#else
    static const TranscriberPlaces places = forLinux();
#endif
    // The static table is built at the first call, so callers may keep the reference.
    return places;
}

}  // namespace quillery
