/*
 * Presents PocketSphinx through the common speech engine interface. A locale identifier is
 * resolved to its table entry and then to model paths under the root, which the asset checks test
 * on disk and recognition passes to a two-pass analyzer. An unknown locale is an empty answer from
 * supportedLocale but an exception from the other calls that take a locale, so callers ask there
 * first.
 */
#include "speech/pocketsphinx/pocketsphinx_engine.h"

#include <algorithm>
#include <stdexcept>

#include "speech/pocketsphinx/locale_models.h"
#include "speech/pocketsphinx/two_pass_analyzer.h"

namespace speech::pocketsphinx {
namespace {

using platform::speech::AssetStatus;
using platform::speech::Progress;
using platform::speech::RecognitionRequest;
using platform::speech::Result;

class PocketSphinxEngine final : public platform::speech::SpeechEngine {
  public:
    PocketSphinxEngine(std::filesystem::path root, RecognitionSettings settings)
        : root_(std::move(root)), settings_(std::move(settings)) {}

    std::string name() const override { return "PocketSphinx"; }
    bool isAvailable() const override { return true; }

    // The answer is the table's spelling, whatever form was asked for: "en" and "en-us" both give
    // "en_US".
    std::optional<std::string> supportedLocale(const std::string& identifier) const override {
        const auto* locale = findLocale(identifier);
        return locale ? std::optional<std::string>(locale->identifier) : std::nullopt;
    }

    // One absent file is enough to make the model count as not installed, because decoding reads
    // them all. An unknown locale throws here instead of giving a status.
    AssetStatus assetStatus(const std::string& locale) const override {
        const auto files = requiredFiles(modelFiles(locale));
        return std::all_of(files.begin(), files.end(),
                           [](const auto& f) { return std::filesystem::is_regular_file(f); })
                   ? AssetStatus::installed
                   : AssetStatus::supported;
    }

    // Nothing is downloaded here: the models come with the system's packages.
    void installAssets(const std::string& locale, const Progress&) override {
        // Acts as a check only: it returns quietly when every file is there and otherwise throws,
        // naming the first one missing.
        const auto model = modelFiles(locale);
        for (const auto& file : requiredFiles(model)) {
            if (!std::filesystem::is_regular_file(file)) {
                throw std::runtime_error(file.string() +
                                         " is missing; install the PocketSphinx model package "
                                         "for " +
                                         model.locale);
            }
        }
    }

    std::vector<Result> recognise(const RecognitionRequest& request,
                                  const Progress& progress) override {
        // The analyzer is built for this one request and discarded after it, so the thread count
        // can differ from call to call.
        return TwoPassAnalyzer(modelFiles(request.locale), request.threads, settings_)
            .analyze(request.recording, progress);
    }

  private:
    // Both the lookup and the locale's folder are applied here, so the methods that need paths
    // share one check for unknown locales.
    ModelFiles modelFiles(const std::string& identifier) const {
        const auto* locale = findLocale(identifier);
        if (!locale) {
            throw std::runtime_error("no PocketSphinx model for " + identifier);
        }
        return modelFilesOf(*locale, root_ / locale->folder);
    }

    // The root above the locales' own folders, which modelFiles appends for each lookup.
    std::filesystem::path root_;
    RecognitionSettings settings_;
};

}  // namespace

std::unique_ptr<platform::speech::SpeechEngine> makePocketSphinxEngine(
    const std::filesystem::path& modelRoot, RecognitionSettings settings) {
    return std::make_unique<PocketSphinxEngine>(modelRoot, std::move(settings));
}

}  // namespace speech::pocketsphinx
