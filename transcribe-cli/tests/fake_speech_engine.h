/*
 * Gives tests an engine whose answers are public fields: a test sets them before a call and reads
 * what was recorded after it. A completed installation changes the status that later queries
 * return, so one object can go from lacking its assets to having them. Recognition does not look
 * at the audio.
 */
#pragma once

#include <atomic>
#include <stdexcept>
#include <vector>

#include "platform/speech/speech_engine.h"

namespace quillery::testing {

// A speech engine whose locales, assets and results the test decides.
class FakeSpeechEngine final : public platform::speech::SpeechEngine {
  public:
    bool available = true;
    std::vector<std::string> locales = {"en_US"};
    platform::speech::AssetStatus status = platform::speech::AssetStatus::installed;
    std::string installError;  // thrown by the installation
    std::vector<platform::speech::Result> results;
    std::vector<double> progress;  // the shares of work the recognition reports, in order
    std::atomic<int> downloads{0};
    unsigned threadsGiven = 0;  // those of the last recognition

    std::string name() const override { return "FakeRecognizer"; }
    bool isAvailable() const override { return available; }
    std::optional<std::string> supportedLocale(const std::string& identifier) const override {
        // Only an identical identifier matches; with the default list, en-US is not supported.
        for (const auto& locale : locales) {
            if (locale == identifier) {
                return locale;
            }
        }
        return std::nullopt;
    }
    platform::speech::AssetStatus assetStatus(const std::string&) const override { return status; }
    void installAssets(const std::string&, const platform::speech::Progress& report) override {
        // The report comes before the failure, so an installation that throws has still told a
        // share of 0.25, but leaves the status and the download count unchanged.
        report(0.25);
        if (!installError.empty()) {
            throw std::runtime_error(installError);
        }
        status = platform::speech::AssetStatus::installed;
        ++downloads;
    }
    std::vector<platform::speech::Result> recognise(
        const platform::speech::RecognitionRequest& request,
        const platform::speech::Progress& report) override {
        threadsGiven = request.threads;
        for (double fraction : progress) {
            report(fraction);
        }
        return results;
    }
};

}  // namespace quillery::testing
