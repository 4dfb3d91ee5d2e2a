#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/model/acoustic_model.h"

namespace quillery {

struct LogProbs {
    std::vector<float> values;  // frames x 29, frame-major
    int frames = 0;
};

struct Fingerprint {
    std::vector<int> argmax;
    std::vector<float> maxLP;
};

// The acoustic model runner: owns the loaded model and runs it over one stretch of 16 kHz
// samples at a time.
class Aligner {
  public:
    // Loads the compiled model; its loading error passes through. Defined apart, in
    // acoustic_model_loading.cpp, so that code run over a stand-in model needs no model runtime.
    Aligner(const std::filesystem::path& modelURL, const platform::model::LoadOptions& options);
    explicit Aligner(std::unique_ptr<platform::model::AcousticModel> model);

    const std::string& variant() const { return variant_; }
    // How much later than the forced path's last frame a word ends: a calibration the model
    // carries (metadata "wordEndDelayMs"), for networks that end words early; 0 without one.
    double wordEndDelaySeconds() const { return wordEndDelaySeconds_; }

    // One model run over a stretch of samples; throws AlignError when the output breaks the
    // model contract.
    LogProbs logProbs(std::span<const float> samples);
    // The most probable label of every frame of the first 4 seconds, and its log-probability.
    Fingerprint fingerprint(std::span<const float> samples);

  private:
    std::unique_ptr<platform::model::AcousticModel> model_;
    std::string variant_;
    double wordEndDelaySeconds_ = 0;
};

}  // namespace quillery
