#include "speech/pocketsphinx/decoder_settings.h"

namespace speech::pocketsphinx {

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
// time. The transform is estimated under nine warps of the filter bank and the second pass runs
// under the one that fits the speaker best, which was worth another half point on the tuning
// files and almost two on the rest, for half as much time again.
RecognitionSettings defaultRecognitionSettings() {
    RecognitionSettings settings;
    settings.firstPass = {
        {"-bestpath", "yes"}, {"-remove_silence", "no"}, {"-maxhmmpf", "10000"}, {"-topn", "2"}};
    settings.secondPass = {{"-bestpath", "yes"}, {"-remove_silence", "no"}, {"-fwdflatlw", "7"},
                           {"-beam", "1e-60"},   {"-pbeam", "1e-60"},       {"-wbeam", "1e-40"}};
    settings.adaptationSeconds = 300;
    settings.warps = {0.88, 0.92, 0.96, 1.0, 1.04, 1.08, 1.12, 1.16, 1.2};
    return settings;
}

}  // namespace speech::pocketsphinx
