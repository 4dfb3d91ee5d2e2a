// Re-times a transcript document against long audio and reports where the time goes: decoding
// the media, running the model, and the forced alignment itself.
//   align_benchmark MEDIA TRANSCRIPT.json MODEL_FOLDER
#include <chrono>
#include <cstdio>

#include "foundation/files.h"
#include "foundation/json.h"
#include "foundation/stopwatch.h"
#include "platform/process/cores_allowed.h"
#include "transcribe-cli/align/acoustic_model_runner.h"
#include "transcribe-cli/align/audio_preparation.h"
#include "transcribe-cli/align/retiming.h"
#include "transcribe-cli/transcript/transcript_reading.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times every prediction of the model it wraps.
class TimedModel final : public platform::model::AcousticModel {
  public:
    // Takes ownership of the wrapped model, which is then reached only through this wrapper.
    explicit TimedModel(std::unique_ptr<platform::model::AcousticModel> model)
        : model_(std::move(model)) {}
    std::unique_ptr<platform::model::MultiArray> predictLogProbs(
        std::span<const float> audio) override {
        const auto start = Clock::now();
        auto output = model_->predictLogProbs(audio);
        // Adds up over the calls, so the field holds the total for the whole run; a prediction
        // that throws adds nothing.
        seconds += foundation::secondsSince(start);
        return output;
    }
    std::optional<std::map<std::string, std::string>> creatorMetadata() const override {
        return model_->creatorMetadata();
    }
    double seconds = 0;

  private:
    std::unique_ptr<platform::model::AcousticModel> model_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: align_benchmark MEDIA TRANSCRIPT.json MODEL_FOLDER\n");
        return 2;
    }
    auto timed = std::make_unique<TimedModel>(
        platform::model::loadAcousticModel(argv[3], {.threads = platform::coresAllowed()}));
    // Taken before the move, which leaves `timed` empty. The total is read through this pointer at
    // the end, so the aligner must keep the model alive until then.
    TimedModel* model = timed.get();
    quillery::Aligner aligner(std::move(timed));
    auto start = Clock::now();
    const auto samples = quillery::AudioPreparation::decode(argv[1]);
    const double decode = foundation::secondsSince(start);
    auto transcript =
        quillery::readTranscript(foundation::Json::parse(foundation::readFile(argv[2])));
    // Restarted here so that reading and parsing the transcript counts towards neither figure;
    // loading the model came before the first start.
    start = Clock::now();
    const auto counts = quillery::retime(aligner, transcript, samples);
    const double retime = foundation::secondsSince(start);
    const double audio = quillery::secondsOf(samples.size());
    std::printf("audio %.1f s, %s\n", audio, quillery::countsDocument(counts).dump().c_str());
    // Predictions run inside the re-timing, so alignment is what remains: 50 s of re-timing with
    // 42 s in the model leaves 8 s. With 3600 s of audio and 10 s of decoding, the speed is 3600 /
    // 60, or 60x.
    std::printf("decode %.2f s, model %.2f s, alignment %.2f s (%.0fx real time overall)\n", decode,
                model->seconds, retime - model->seconds, audio / (decode + retime));
    return 0;
}
