/*
 * Plays the part of a speech recogniser whose every answer comes from public fields that a test
 * sets beforehand. The engine hands out transcribers, result sequences, analyzers and installation
 * requests: sequences and analyzers get their own copies of the configured data, while a request
 * keeps a reference and changes the engine when its download succeeds. Fields must therefore be
 * filled in before the code under test asks for the matching object. Nothing here reads audio.
 */
#pragma once

#include <atomic>
#include <deque>

#include "platform/speech/speech_engine.h"

namespace quillery::testing {

// A speech engine whose locales, assets and results the test decides.
class FakeSpeechEngine final : public platform::speech::SpeechEngine {
  public:
    struct FakeTranscriber final : platform::speech::Transcriber {
        std::string locale;
        std::string localeIdentifier() const override { return locale; }
    };

    class Sequence final : public platform::speech::ResultSequence {
      public:
        explicit Sequence(std::deque<platform::speech::Result> results)
            : results_(std::move(results)) {}
        std::optional<platform::speech::Result> next() override {
            if (results_.empty()) {
                return std::nullopt;
            }
            // The result is copied out before pop_front destroys the element it came from.
            auto result = results_.front();
            results_.pop_front();
            return result;
        }

      private:
        std::deque<platform::speech::Result> results_;
    };

    class Request final : public platform::speech::InstallationRequest {
      public:
        explicit Request(FakeSpeechEngine& engine) : engine_(engine) {}
        // The share never moves, so code that polls during a download sees 0.25 however often it
        // asks.
        double fractionCompleted() const override { return 0.25; }
        void downloadAndInstall() override {
            // The check comes before any change, so a failed download leaves both the status and
            // the download count as they were.
            if (!engine_.downloadError.empty()) {
                throw std::runtime_error(engine_.downloadError);
            }
            engine_.status = platform::speech::AssetStatus::installed;
            ++engine_.downloads;
        }

      private:
        // Refers to the engine rather than copying it, so that the new status is visible to later
        // assetStatus calls. The engine must outlive the request.
        FakeSpeechEngine& engine_;
    };

    class FakeAnalyzer final : public platform::speech::Analyzer {
      public:
        explicit FakeAnalyzer(std::vector<double> progress) : progress_(std::move(progress)) {}
        std::optional<double> analyzeSequence(const std::filesystem::path&) override {
            // Reports arrive synchronously on the calling thread, in the stored order, even when a
            // value falls. An observer has to be registered before this call, or the reports are
            // lost.
            for (double fraction : progress_) {
                if (observer_) {
                    observer_(fraction);
                }
            }
            return std::nullopt;
        }
        void finalizeAndFinish(double) override {}
        void finalizeAndFinishThroughEndOfInput() override {}
        void observeProgress(std::function<void(double)> observer) override {
            observer_ = std::move(observer);
        }

      private:
        std::vector<double> progress_;
        std::function<void(double)> observer_;
    };

    bool available = true;
    std::vector<std::string> locales = {"en_US"};
    platform::speech::AssetStatus status = platform::speech::AssetStatus::installed;
    // An empty string here or in downloadError means no failure.
    std::string requestError;   // thrown when asked for an installation request
    std::string downloadError;  // thrown by the download
    // Copied by every results() call, so each sequence starts with the full list and later changes
    // do not reach it.
    std::deque<platform::speech::Result> queued;
    std::vector<double> analyzerProgress;  // the shares of work the analyzer reports, in order
    // Counts successful downloads only. Being atomic, it may be read while another thread is
    // downloading.
    std::atomic<int> downloads{0};

    std::string name() const override { return "FakeRecognizer"; }
    bool isAvailable() const override { return available; }
    std::optional<std::string> supportedLocale(const std::string& identifier) const override {
        for (const auto& locale : locales) {
            // The match is exact: "en-US" does not find "en_US".
            if (locale == identifier) {
                return locale;
            }
        }
        return std::nullopt;
    }
    std::shared_ptr<platform::speech::Transcriber> makeTranscriber(
        const std::string& locale) override {
        auto transcriber = std::make_shared<FakeTranscriber>();
        transcriber->locale = locale;
        return transcriber;
    }
    platform::speech::AssetStatus assetStatus(const platform::speech::Transcriber&) const override {
        return status;
    }
    std::unique_ptr<platform::speech::InstallationRequest> assetInstallationRequest(
        const platform::speech::Transcriber&) override {
        // The asset status is not consulted, so a request is handed out even when the assets are
        // already installed; skipping that is up to the caller.
        if (!requestError.empty()) {
            throw std::runtime_error(requestError);
        }
        return std::make_unique<Request>(*this);
    }
    std::shared_ptr<platform::speech::ResultSequence> results(
        const std::shared_ptr<platform::speech::Transcriber>&) override {
        return std::make_shared<Sequence>(queued);
    }
    std::unique_ptr<platform::speech::Analyzer> makeAnalyzer(
        const std::shared_ptr<platform::speech::Transcriber>&) override {
        return std::make_unique<FakeAnalyzer>(analyzerProgress);
    }
};

}  // namespace quillery::testing
