#include "speech/whisper/whisper_engine.h"

#include <algorithm>
#include <stdexcept>

#include "foundation/mutex.h"
#include "platform/process/core_budget.h"
#include "speech/whisper/prompt.h"
#include "speech/whisper/whisper_analyzer.h"

namespace platform::speech::whisper {
namespace {

class WhisperEngine final : public SpeechEngine {
  public:
    explicit WhisperEngine(WhisperEngineSettings settings)
        : settings_(std::move(settings)),
          vocabulary_(Vocabulary::loadFrom(settings_.modelFolder)),
          languages_(supportedLanguages(vocabulary_)) {}

    std::string name() const override { return "Whisper"; }
    bool isAvailable() const override { return true; }

    std::optional<std::string> supportedLocale(const std::string& identifier) const override {
        const auto language = languageOfLocale(identifier);
        if (!language ||
            std::find(languages_.begin(), languages_.end(), *language) == languages_.end()) {
            return std::nullopt;
        }
        auto locale = identifier;
        std::replace(locale.begin(), locale.end(), '-', '_');
        return locale;
    }

    std::shared_ptr<Transcriber> makeTranscriber(const std::string& locale) override {
        const auto language = languageOfLocale(locale);
        if (!supportedLocale(locale) || !language) {
            throw std::runtime_error("the Whisper model has no language for " + locale);
        }
        return std::make_shared<WhisperTranscriber>(locale, *language, model());
    }

    // The engine exists only for a model folder that was found.
    AssetStatus assetStatus(const Transcriber&) const override { return AssetStatus::installed; }
    std::unique_ptr<InstallationRequest> assetInstallationRequest(const Transcriber&) override {
        return nullptr;
    }

    std::shared_ptr<ResultSequence> results(const std::shared_ptr<Transcriber>& t) override {
        return whisper(*t).results();
    }

    std::unique_ptr<Analyzer> makeAnalyzer(const std::shared_ptr<Transcriber>& t) override {
        return std::make_unique<WhisperAnalyzer>(
            std::static_pointer_cast<WhisperTranscriber>(t),
            settings_.threads ? settings_.threads : platform::coreBudget());
    }

  private:
    static WhisperTranscriber& whisper(Transcriber& t) {
        return static_cast<WhisperTranscriber&>(t);
    }

    std::shared_ptr<const RecognitionModel> model() EXCLUDES(mutex_) {
        foundation::MutexLock lock(mutex_);
        if (!model_) {
            model_ = RecognitionModel::load(settings_.modelFolder, vocabulary_);
        }
        return model_;
    }

    WhisperEngineSettings settings_;
    Vocabulary vocabulary_;
    std::vector<std::string> languages_;
    foundation::Mutex mutex_;
    std::shared_ptr<const RecognitionModel> model_ GUARDED_BY(mutex_);
};

}  // namespace

std::unique_ptr<SpeechEngine> makeWhisperEngine(WhisperEngineSettings settings) {
    return std::make_unique<WhisperEngine>(std::move(settings));
}

}  // namespace platform::speech::whisper
