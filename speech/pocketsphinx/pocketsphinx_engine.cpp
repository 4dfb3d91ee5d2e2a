#include "speech/pocketsphinx/pocketsphinx_engine.h"

#include <stdexcept>

#include "platform/process/core_budget.h"
#include "speech/pocketsphinx/locale_models.h"
#include "speech/pocketsphinx/sphinx_transcriber.h"
#include "speech/pocketsphinx/two_pass_analyzer.h"

namespace platform::speech {
namespace {

class PocketSphinxEngine final : public SpeechEngine {
  public:
    PocketSphinxEngine(std::filesystem::path root, unsigned decoders, RecognitionSettings settings)
        : root_(std::move(root)), decoders_(decoders), settings_(std::move(settings)) {}

    std::string name() const override { return "PocketSphinx"; }
    bool isAvailable() const override { return true; }

    std::optional<std::string> supportedLocale(const std::string& identifier) const override {
        const auto* locale = findLocale(identifier);
        return locale ? std::optional<std::string>(locale->identifier) : std::nullopt;
    }

    std::shared_ptr<Transcriber> makeTranscriber(const std::string& identifier) override {
        const auto* locale = findLocale(identifier);
        if (!locale) {
            throw std::runtime_error("no PocketSphinx model for " + identifier);
        }
        return std::make_shared<SphinxTranscriber>(*locale, root_ / locale->folder);
    }

    AssetStatus assetStatus(const Transcriber& transcriber) const override {
        return sphinx(transcriber).installed() ? AssetStatus::installed : AssetStatus::supported;
    }

    std::unique_ptr<InstallationRequest> assetInstallationRequest(
        const Transcriber& transcriber) override {
        const auto& t = sphinx(transcriber);
        if (t.installed()) {
            return nullptr;
        }
        // Nothing is downloaded here: the models come with the system's packages.
        for (const auto& file : t.requiredFiles()) {
            if (!std::filesystem::is_regular_file(file)) {
                throw std::runtime_error(file.string() +
                                         " is missing; install the PocketSphinx model package "
                                         "for " +
                                         t.localeIdentifier());
            }
        }
        return nullptr;
    }

    std::shared_ptr<ResultSequence> results(const std::shared_ptr<Transcriber>& t) override {
        return sphinx(*t).results();
    }

    std::unique_ptr<Analyzer> makeAnalyzer(const std::shared_ptr<Transcriber>& t) override {
        const unsigned cores = coreBudget();
        return std::make_unique<TwoPassAnalyzer>(std::static_pointer_cast<SphinxTranscriber>(t),
                                                 decoders_ ? decoders_ : cores, settings_);
    }

  private:
    static const SphinxTranscriber& sphinx(const Transcriber& t) {
        return static_cast<const SphinxTranscriber&>(t);
    }
    std::filesystem::path root_;
    unsigned decoders_;
    RecognitionSettings settings_;
};

}  // namespace

std::unique_ptr<SpeechEngine> makePocketSphinxEngine(const std::filesystem::path& modelRoot,
                                                     unsigned decoders,
                                                     RecognitionSettings settings) {
    return std::make_unique<PocketSphinxEngine>(modelRoot, decoders, std::move(settings));
}

}  // namespace platform::speech
