#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/model/acoustic_model.h"
#include "platform/speech/speech_engine.h"
#include "transcribe-cli/frame/frame.h"
#include "transcribe-cli/progress/progress_line.h"
#include "transcribe-cli/recognition/recognizer_choice.h"
#include "transcribe-cli/refine/refiner.h"
#include "transcribe-cli/transcript/transcript.h"

namespace quillery {

class Aligner;

// The acoustic model of a run, loaded when the first input needs it and kept for the others.
class LoadedAligner {
  public:
    LoadedAligner(std::filesystem::path model, const platform::model::LoadOptions& options);
    ~LoadedAligner();
    LoadedAligner(const LoadedAligner&) = delete;
    LoadedAligner& operator=(const LoadedAligner&) = delete;

    // The model, loaded at the first call.
    Aligner& get();
    const std::filesystem::path& model() const { return model_; }
    // How long the loading took, once: the first alignment after it counts it as its own.
    std::chrono::steady_clock::duration takeLoadingTime();

  private:
    std::filesystem::path model_;
    platform::model::LoadOptions options_;
    std::unique_ptr<Aligner> aligner_;
    std::chrono::steady_clock::duration loadingTime_{};
};

// What a transcription aligns with: the acoustic model of the whole run (none: no alignment),
// and the refiner of its words' edges (none: the model's edges stand).
struct Alignment {
    LoadedAligner* aligner = nullptr;
    refine::Refiner* refiner = nullptr;
};

// Media file in, transcript out: audio preparation, recognition on up to `threads` threads, then
// (with an aligner) forced alignment of every segment. The temporary audio file is removed on
// every way out.
Transcript transcribe(platform::speech::SpeechEngine& engine, const std::filesystem::path& media,
                      const std::string& localeId, const Alignment& alignment, unsigned threads,
                      const StageProgress& progress);

// "transcribe": writes the transcript of every `--audio` in turn, in the requested formats;
// with several inputs a failed one does not stop the others, and the run ends with the status
// of the first failure.
CommandHandler transcribeCommand(RecognizerChoice& recognizers);

}  // namespace quillery
