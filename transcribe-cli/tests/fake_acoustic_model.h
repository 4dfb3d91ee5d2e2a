/*
 * Stands in for the acoustic model so that alignment code can be tested with scores chosen by the
 * test. A prediction turns the number of samples into a number of frames, obtains one score per
 * frame and class, and wraps the table in an array with a leading dimension of one. The caller's
 * function, if given, decides the scores; otherwise they are constant. The call log belongs to the
 * caller and must outlive the model.
 */
#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "platform/model/acoustic_model.h"

namespace quillery::testing {

// A contiguous float32 [1, T, C] array.
class FakeArray final : public platform::model::MultiArray {
  public:
    FakeArray(int frames, int classes, std::vector<float> values)
        : frames_(frames), classes_(classes), values_(std::move(values)) {}
    std::vector<int64_t> shape() const override { return {1, frames_, classes_}; }
    // Strides count elements, not bytes: 10 frames of 29 classes give {290, 29, 1}, the same
    // layout that valueAt computes by hand.
    std::vector<int64_t> strides() const override { return {frames_ * classes_, classes_, 1}; }
    const float* float32Storage() const override { return values_.data(); }
    double valueAt(const std::vector<int64_t>& index) const override {
        // The first index is ignored because that dimension has size one. With 29 classes, {0, 2,
        // 5} reads element 2 * 29 + 5 = 63.
        return values_[static_cast<size_t>(index[1] * classes_ + index[2])];
    }

  private:
    int64_t frames_;
    int64_t classes_;
    std::vector<float> values_;
};

// One 20 ms frame per 320 samples. By default every label is equally likely; `scores` may
// replace the values of a call. Records where each stretch starts and how long it is.
class FakeAcousticModel final : public platform::model::AcousticModel {
  public:
    struct Call {
        // Points into the caller's audio, without a copy, so a test can subtract the recording's
        // own start to find the offset.
        const float* start;
        size_t samples;
    };
    using Scores = std::function<std::vector<float>(int call, int frames)>;

    explicit FakeAcousticModel(std::vector<Call>* calls = nullptr, Scores scores = {},
                               int classes = 29)
        : calls_(calls), scores_(std::move(scores)), classes_(classes) {}

    std::unique_ptr<platform::model::MultiArray> predictLogProbs(
        std::span<const float> audio) override {
        if (calls_) {
            calls_->push_back({audio.data(), audio.size()});
        }
        // Integer division drops an incomplete last frame: 799 samples give 2 frames, and fewer
        // than 320 give none.
        const int frames = static_cast<int>(audio.size() / 320);
        // The function receives the number of earlier calls, starting at 0, and must return frames
        // * classes_ values, as FakeArray takes the vector without comparing sizes.
        auto values = scores_ ? scores_(count_, frames)
                              : std::vector<float>(static_cast<size_t>(frames * classes_), -1.0f);
        ++count_;
        return std::make_unique<FakeArray>(frames, classes_, std::move(values));
    }
    std::optional<std::map<std::string, std::string>> creatorMetadata() const override {
        return metadata_;
    }
    FakeAcousticModel& withMetadata(const std::string& key, const std::string& value) {
        // Assignment replaces an existing key, so "variant" can be overridden as well as new keys
        // added.
        metadata_[key] = value;
        return *this;
    }

  private:
    std::vector<Call>* calls_;
    Scores scores_;
    int classes_;
    int count_ = 0;
    std::map<std::string, std::string> metadata_ = {{"variant", "fake-1"}};
};

// Scores under which no alignment exists.
inline std::vector<float> impossibleScores(int frames) {
    // The 29 matches the default class count of FakeAcousticModel; a model built with another
    // count needs a table of another size.
    return std::vector<float>(static_cast<size_t>(frames) * 29,
                              -std::numeric_limits<float>::infinity());
}

}  // namespace quillery::testing
