/*
 * Answers the platform's speech interface from one Whisper model folder. Construction reads the
 * vocabulary and works out from it which languages are served; whether a locale is supported is
 * settled from that list, without the network. The network is loaded under a mutex by whichever
 * call needs it first and is then shared, so each recognition builds a short-lived analyzer over
 * the same loaded model.
 */
#include "speech/whisper/whisper_engine.h"

#include <algorithm>
#include <stdexcept>

#include "foundation/mutex.h"
#include "speech/whisper/prompt.h"
#include "speech/whisper/whisper_analyzer.h"

namespace speech::whisper {
namespace {

using platform::speech::AssetStatus;
using platform::speech::Progress;
using platform::speech::RecognitionRequest;
using platform::speech::Result;

class WhisperEngine final : public platform::speech::SpeechEngine {
  public:
    explicit WhisperEngine(std::filesystem::path folder)
        : folder_(std::move(folder)),
          vocabulary_(Vocabulary::loadFrom(folder_)),
          languages_(supportedLanguages(vocabulary_)) {}

    std::string name() const override { return "Whisper"; }
    bool isAvailable() const override { return true; }

    std::optional<std::string> supportedLocale(const std::string& identifier) const override {
        if (!languageOf(identifier)) {
            return std::nullopt;
        }
        auto locale = identifier;
        // With English among the model's languages, "en-US" comes back as "en_US"; letter case
        // stays as the caller gave it.
        std::replace(locale.begin(), locale.end(), '-', '_');
        return locale;
    }

    // The engine exists only for a model folder that was found. Its network is read at the
    // first question about its assets, which every recognition asks first: a damaged one fails
    // before any audio is read.
    AssetStatus assetStatus(const std::string& locale) const override {
        if (!languageOf(locale)) {
            return AssetStatus::unsupported;
        }
        model();
        return AssetStatus::installed;
    }
    void installAssets(const std::string&, const Progress&) override {}

    std::vector<Result> recognise(const RecognitionRequest& request,
                                  const Progress& progress) override {
        const auto language = languageOf(request.locale);
        if (!language) {
            throw std::runtime_error("the Whisper model has no language for " + request.locale);
        }
        // The analyzer keeps a plain reference to the model, so this shared pointer has to live
        // until analyze returns.
        const auto loaded = model();
        const WhisperAnalyzer analyzer(*loaded,
                                       promptFor(loaded->vocabulary, *language).value_or(Prompt{}));
        return analyzer.analyze(request.recording, request.threads, progress);
    }

  private:
    // The model's language for the locale, if it transcribes it.
    std::optional<std::string> languageOf(const std::string& locale) const {
        // Empty both when the locale yields no language and when it yields one that languages_
        // does not hold.
        auto language = languageOfLocale(locale);
        if (!language ||
            std::find(languages_.begin(), languages_.end(), *language) == languages_.end()) {
            return std::nullopt;
        }
        return language;
    }

    // Holds the lock through the load, so callers that arrive together wait for one load instead
    // of each starting their own. If the load throws, model_ stays null and the next call tries
    // again.
    std::shared_ptr<const RecognitionModel> model() const EXCLUDES(mutex_) {
        foundation::MutexLock lock(mutex_);
        if (!model_) {
            model_ = RecognitionModel::load(folder_, vocabulary_);
        }
        return model_;
    }

    // The order of these three fields matters: members are initialised as declared, and each of
    // the later two is built from the one before it.
    std::filesystem::path folder_;
    Vocabulary vocabulary_;
    std::vector<std::string> languages_;
    mutable foundation::Mutex mutex_;
    mutable std::shared_ptr<const RecognitionModel> model_ GUARDED_BY(mutex_);
};

}  // namespace

std::unique_ptr<platform::speech::SpeechEngine> makeWhisperEngine(
    const std::filesystem::path& modelFolder) {
    return std::make_unique<WhisperEngine>(modelFolder);
}

}  // namespace speech::whisper
