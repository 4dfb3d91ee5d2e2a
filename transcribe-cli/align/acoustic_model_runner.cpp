/*
 * Runs an acoustic model over samples and turns its output into plain arrays of label
 * log-probabilities. The constructor takes over the model and reads a variant name and a word-end
 * delay from its metadata. logProbs checks the output's shape and copies it into a dense,
 * frame-major array; fingerprint uses it on the opening samples and keeps the best label of each
 * frame.
 */
#include "transcribe-cli/align/acoustic_model_runner.h"

#include <charconv>
#include <limits>
#include <optional>

#include "transcribe-cli/align/align_error.h"
#include "transcribe-cli/ctc/ctc.h"

namespace quillery {
namespace {

constexpr size_t kFingerprintSamples = 64000;  // the first 4 seconds

std::optional<std::string> metadataValue(const platform::model::AcousticModel& model,
                                         const std::string& key) {
    const auto metadata = model.creatorMetadata();
    if (metadata) {
        if (auto found = metadata->find(key); found != metadata->end()) {
            return found->second;
        }
    }
    return std::nullopt;
}

// The model's word-end delay in seconds: a non-negative number of milliseconds below a tenth of
// a second, anything else none.
double wordEndDelayOf(const platform::model::AcousticModel& model) {
    const auto text = metadataValue(model, "wordEndDelayMs");
    if (!text) {
        return 0;
    }
    double milliseconds = -1;
    const char* last = text->data() + text->size();
    // from_chars stops at the first character it cannot use, so the whole text must be consumed:
    // "40" gives 0.04 s, while "40ms", "-5" and "100" give 0.
    const auto [stop, error] = std::from_chars(text->data(), last, milliseconds);
    const bool whole = error == std::errc() && stop == last;
    return whole && milliseconds >= 0 && milliseconds < 100 ? milliseconds / 1000 : 0;
}

}  // namespace

// model_ is declared first in the class, so the other initialisers can read through it; the
// parameter is already empty by then. The model must not be null.
Aligner::Aligner(std::unique_ptr<platform::model::AcousticModel> model)
    : model_(std::move(model)),
      variant_(metadataValue(*model_, "variant").value_or("unknown")),
      wordEndDelaySeconds_(wordEndDelayOf(*model_)) {}

LogProbs Aligner::logProbs(std::span<const float> samples) {
    const auto output = model_->predictLogProbs(samples);
    if (!output) {
        throw AlignError("model returned no logprobs");
    }
    const auto shape = output->shape();
    if (shape.size() != 3) {
        throw AlignError("model returned logprobs of " + std::to_string(shape.size()) +
                         " dimensions, expected 3");
    }
    const int64_t frames = shape[1];
    const int64_t classes = shape[2];
    // Rows are later stepped through by CTC::labelCount, so any other width would misplace every
    // value after the first frame.
    if (classes != CTC::labelCount) {
        throw AlignError("model has " + std::to_string(classes) + " labels, expected " +
                         std::to_string(CTC::labelCount));
    }
    LogProbs result;
    result.frames = static_cast<int>(frames);
    result.values.assign(static_cast<size_t>(frames * classes), 0.0f);
    if (const float* storage = output->float32Storage()) {
        // Storage may be padded, so strides locate each value. With strides[1] 32, strides[2] 1
        // and 29 labels, frame 2, label 5 is read from storage[69] and written to values[63].
        const auto strides = output->strides();
        for (int64_t t = 0; t < frames; ++t) {
            for (int64_t c = 0; c < classes; ++c) {
                result.values[static_cast<size_t>(t * classes + c)] =
                    storage[t * strides[1] + c * strides[2]];
            }
        }
    } else {
        // Without direct float storage, each value is fetched by its index and narrowed to float.
        for (int64_t t = 0; t < frames; ++t) {
            for (int64_t c = 0; c < classes; ++c) {
                result.values[static_cast<size_t>(t * classes + c)] =
                    static_cast<float>(output->valueAt({0, t, c}));
            }
        }
    }
    return result;
}

Fingerprint Aligner::fingerprint(std::span<const float> samples) {
    // The minimum keeps first() within its precondition when the audio is shorter than 4 seconds.
    const auto output = logProbs(samples.first(std::min(samples.size(), kFingerprintSamples)));
    Fingerprint result;
    for (int t = 0; t < output.frames; ++t) {
        const float* row = output.values.data() + static_cast<size_t>(t) * CTC::labelCount;
        int best = 0;
        float bestValue = -std::numeric_limits<float>::infinity();
        for (int c = 0; c < CTC::labelCount; ++c) {
            // The strict comparison keeps the lowest label on a tie.
            if (row[c] > bestValue) {
                best = c;
                bestValue = row[c];
            }
        }
        result.argmax.push_back(best);
        result.maxLP.push_back(bestValue);
    }
    return result;
}

}  // namespace quillery
