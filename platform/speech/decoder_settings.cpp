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

// Measured with tools/tune-recognition on read English (see its candidates): the first pass
// only has to be good enough to estimate the speaker transform from, so it evaluates fewer
// Gaussians and keeps fewer models a frame; the second pass weighs the language model less in
// its flat search than the library does (8.5), which was worth about a point, and searches with
// wider beams than the library's (1e-48, 1e-48, 7e-29), worth a little more for a third more
// time.
RecognitionSettings defaultRecognitionSettings() {
    RecognitionSettings settings;
    settings.firstPass = {
        {"-bestpath", "yes"}, {"-remove_silence", "no"}, {"-maxhmmpf", "10000"}, {"-topn", "2"}};
    settings.secondPass = {{"-bestpath", "yes"}, {"-remove_silence", "no"}, {"-fwdflatlw", "7"},
                           {"-beam", "1e-60"},   {"-pbeam", "1e-60"},       {"-wbeam", "1e-40"}};
    settings.adaptationSeconds = 300;
    return settings;
}

}  // namespace platform::speech
