// libFuzzer target: arbitrary bytes as the transcript document that `align` re-times, against a
// stand-in model, so that every path through the document handling is exercised.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/json.h"
#include "transcribe-cli/align/aligner.h"
#include "transcribe-cli/tests/fake_acoustic_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<float> audio(3 * 16000, 0.01f);
    auto document = foundation::Json::parse(data, data + size, nullptr, false);
    if (!document.is_object()) {
        return 0;
    }
    quillery::Aligner aligner(std::make_unique<quillery::testing::FakeAcousticModel>());
    try {
        aligner.retime(document, audio);
        (void)document.dump();
    } catch (const quillery::AlignError&) {
    } catch (const foundation::Json::type_error&) {
        // text that is not UTF-8 cannot be written back out; the program reports it as such
    }
    return 0;
}
