// libFuzzer target: arbitrary bytes as the transcript document that `align` reads and re-times,
// against a stand-in model, so that every path through the document handling is exercised.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "foundation/json.h"
#include "platform/audio/samples.h"
#include "transcribe-cli/align/retiming.h"
#include "transcribe-cli/tests/fake_acoustic_model.h"
#include "transcribe-cli/transcript/transcript_reading.h"
#include "transcribe-cli/transcript/transcript_writing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<float> audio(3 * static_cast<size_t>(platform::audio::kSampleRate),
                                          0.01f);
    foundation::Json document;
    try {
        document =
            quillery::parseTranscript(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const std::runtime_error&) {
        return 0;  // refused, as `align` refuses it
    }
    if (!document.is_object()) {
        return 0;
    }
    quillery::Aligner aligner(std::make_unique<quillery::testing::FakeAcousticModel>());
    try {
        auto transcript = quillery::readTranscript(document);
        quillery::retime(aligner, transcript, audio);
        (void)quillery::writeTranscript(transcript).dump();
    } catch (const std::runtime_error&) {  // no segments, or alignment refused
    } catch (const foundation::Json::type_error&) {
        // text that is not UTF-8 cannot be written back out; the program reports it as such
    }
    return 0;
}
