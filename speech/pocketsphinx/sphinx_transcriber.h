/*
 * Pairs one locale's model files with the sequence of results, which lives on after the
 * transcriber for as long as someone else holds it.
 */
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/speech/speech_engine.h"
#include "speech/common/ordered_results.h"
#include "speech/pocketsphinx/locale_models.h"

namespace platform::speech {

// A transcriber for one locale's model, and the sequence its analyzer delivers to.
class SphinxTranscriber final : public Transcriber {
  public:
    SphinxTranscriber(const LocaleModel& locale, const std::filesystem::path& folder);
    std::string localeIdentifier() const override { return model_.locale; }

    const ModelFiles& modelFiles() const { return model_; }
    std::vector<std::filesystem::path> requiredFiles() const;
    bool installed() const;

    const std::shared_ptr<OrderedResults>& results() const { return results_; }

  private:
    ModelFiles model_;
    // Made in the constructor, never null from there; a copy of the pointer reaches the same
    // sequence.
    std::shared_ptr<OrderedResults> results_;
};

}  // namespace platform::speech
