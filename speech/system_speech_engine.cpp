/*
 * Builds the PocketSphinx engine on first call and shares it from then on.
 */
#include "platform/speech/speech_engine.h"
#include "speech/pocketsphinx/pocketsphinx_engine.h"

namespace platform::speech {

SpeechEngine& systemSpeechEngine() {
    static auto engine = makePocketSphinxEngine();
    return *engine;
}

}  // namespace platform::speech
