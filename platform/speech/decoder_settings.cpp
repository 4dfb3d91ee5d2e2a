#include "platform/speech/decoder_settings.h"

namespace platform::speech {

void setOption(DecoderOptions& options, const std::string& name, const std::string& value) {
    for (auto& [n, v] : options) {
        if (n == name) {
            v = value;
            return;
        }
    }
    options.emplace_back(name, value);
}

RecognitionSettings defaultRecognitionSettings() {
    RecognitionSettings settings;
    settings.firstPass = {{"-bestpath", "yes"}, {"-remove_silence", "no"}};
    settings.secondPass = {{"-bestpath", "yes"}, {"-remove_silence", "no"}};
    return settings;
}

}  // namespace platform::speech
