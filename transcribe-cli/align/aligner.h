#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/json.h"
#include "platform/model/acoustic_model.h"

namespace quillery {

// The failure of every alignment step; its description is what the user reads.
class AlignError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A 16 kHz mono 16-bit PCM file, and whether it was made for this run (and must be removed).
struct PreparedAudio {
    std::filesystem::path url;
    bool temporary = false;
};

struct LogProbs {
    std::vector<float> values;  // frames x 29, frame-major
    int frames = 0;
};

struct Fingerprint {
    std::vector<int> argmax;
    std::vector<float> maxLP;
};

struct WordIn {
    std::string text;
    double time = 0;
    double dur = 0;
};

// Word indices [begin, end) of a segment and the seconds they span before margins.
struct Window {
    size_t begin = 0;
    size_t end = 0;
    double from = 0;
    double to = 0;
};

using WordTime = std::pair<double, double>;  // start, end in seconds from the start of the audio

using ProgressCallback = std::function<void(double fraction)>;

// The acoustic model and everything done with it: preparing audio, running the model over
// stretches of samples, and re-timing transcripts by forced alignment.
class Aligner {
  public:
    static constexpr double sampleRate = 16000;
    static constexpr double margin = 0.25;
    static constexpr double maxWindow = 32;
    static constexpr double minWindow = 0.5;

    // Loads the compiled model; its loading error passes through.
    explicit Aligner(const std::filesystem::path& modelURL, bool cpuOnly = false);
    explicit Aligner(std::unique_ptr<platform::model::AcousticModel> model);

    const std::string& variant() const { return variant_; }

    // Audio preparation.
    static PreparedAudio wav16(const std::filesystem::path& media);
    static std::vector<float> read(const std::filesystem::path& file);
    static std::vector<float> decode(const std::filesystem::path& media);

    // One model run over a stretch of samples.
    LogProbs logProbs(std::span<const float> samples);
    Fingerprint fingerprint(std::span<const float> samples);

    // Re-times every segment of the document in place; returns the alignment statistics.
    foundation::Json retime(foundation::Json& document, std::span<const float> audio,
                            const ProgressCallback& progress = {});
    std::optional<std::vector<WordTime>> align(const std::vector<WordIn>& words,
                                               std::span<const float> audio, double from,
                                               double to);
    static std::vector<Window> split(const std::vector<WordIn>& words, double start, double end);

  private:
    static int run(const std::filesystem::path& program, const std::vector<std::string>& arguments);

    std::unique_ptr<platform::model::AcousticModel> model_;
    std::string variant_;
};

}  // namespace quillery
