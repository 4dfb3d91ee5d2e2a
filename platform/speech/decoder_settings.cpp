#include "platform/speech/decoder_settings.h"

namespace platform::speech {

RecognitionSettings defaultRecognitionSettings() {
    RecognitionSettings settings;
    settings.firstPass = {{"-bestpath", "yes"}, {"-remove_silence", "no"}};
    settings.secondPass = {{"-bestpath", "yes"}, {"-remove_silence", "no"}};
    return settings;
}

}  // namespace platform::speech
