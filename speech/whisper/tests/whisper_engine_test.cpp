/*
 * Runs a real installed model end to end over recorded and generated audio, and compares the text
 * with what is known about that audio. Each call of recognise builds its own engine and flattens
 * the runs of its results into one list, so no state passes from one recognition to the next. Word
 * accuracy is measured on normalised words, while case, punctuation and times are checked on the
 * raw runs. Where no model is found the tests skip instead of failing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/process/current_process.h"
#include "speech/common/samples_recording.h"
#include "speech/common/tests/speech_test_audio.h"
#include "speech/whisper/model_location.h"
#include "speech/whisper/whisper_engine.h"

namespace speech::whisper {
namespace {

using platform::speech::Run;
using speech::SamplesRecording;

constexpr double kRate = 16000;

// The model a developer names, else the one the programs would find (setup installs it).
std::optional<std::filesystem::path> installedModelForTests() {
    // A folder named here is returned without a check that it exists, so a wrong name makes the
    // tests run against it rather than skip.
    if (const auto named = platform::environmentVariable("QUILLERY_WHISPER_MODEL")) {
        return std::filesystem::path(*named);
    }
    return locateModel(ModelPlaces::current()).folder;
}

struct Recognised {
    std::vector<Run> runs;
    std::string text() const {
        std::string joined;
        for (const auto& run : runs) {
            joined += (joined.empty() ? "" : " ") + run.text;
        }
        return joined;
    }
};

Recognised recognise(const std::filesystem::path& folder, std::span<const int16_t> samples,
                     unsigned threads) {
    // The engine lives for this call only, so two calls with different thread counts share nothing
    // through it.
    auto engine = makeWhisperEngine(folder);
    Recognised recognised;
    for (auto& result :
         engine->recognise({"en_US", SamplesRecording(samples), threads}, [](double) {})) {
        for (auto& run : result.runs) {
            recognised.runs.push_back(std::move(run));
        }
    }
    return recognised;
}

std::vector<std::string> normalisedWords(const std::string& text) {
    std::vector<std::string> words;
    std::string current;
    // The added space ends the last word, which would otherwise stay in current and be lost.
    // Digits and bytes that are not letters split words: "Mr. Dashwood's" gives "mr" and
    // "dashwood's".
    for (const char c : text + " ") {
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '\'') {
            current += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!current.empty()) {
            words.push_back(std::move(current));
            current.clear();
        }
    }
    return words;
}

// Skipping in SetUp keeps the test body from running, which is why the tests dereference model_
// without asking whether it is set. The sample is read when the fixture is constructed, before
// SetUp, so it is needed even when the test then skips.
class WhisperEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        model_ = installedModelForTests();
        if (!model_) {
            GTEST_SKIP() << "no Whisper model installed";
        }
    }
    std::optional<std::filesystem::path> model_;
    const std::vector<int16_t> sample_ = speech_test::readPcm16(speech_test::sampleSpeech());
};

TEST_F(WhisperEngineTest, TheBundledSampleReadsAsItsTextWithCaseAndPunctuation) {
    const auto recognised = recognise(*model_, sample_, 2);
    // "Mr." for the reader's "mister" and the reader's slip "a more a amiable" are the two
    // differences a good recogniser makes.
    EXPECT_LE(
        speech_test::wordErrorRate(speech_test::sampleWords(), normalisedWords(recognised.text())),
        0.05)
        << recognised.text();
    // Normalising drops case and punctuation, so these two checks look at the raw text.
    EXPECT_NE(recognised.text().find("John Dashwood"), std::string::npos) << recognised.text();
    EXPECT_NE(recognised.text().find_first_of(".,"), std::string::npos) << recognised.text();
    double previous = 0;
    for (const auto& run : recognised.runs) {
        ASSERT_TRUE(run.timeRange);
        // Only the starts are held in order, with a little room for rounding; a run may still
        // overlap the one before it.
        EXPECT_GE(run.timeRange->start, previous - 1e-9) << run.text;
        EXPECT_GT(run.timeRange->duration, 0) << run.text;
        previous = run.timeRange->start;
    }
}

TEST_F(WhisperEngineTest, ALongRecordingLosesNoWordBetweenItsWindows) {
    // Two readings one after the other: windows that end mid-reading.
    std::vector<int16_t> samples;
    for (int copy = 0; copy < 2; ++copy) {
        samples.insert(samples.end(), sample_.begin(), sample_.end());
    }
    std::vector<std::string> expected;
    for (int copy = 0; copy < 2; ++copy) {
        const auto words = speech_test::sampleWords();
        expected.insert(expected.end(), words.begin(), words.end());
    }
    const auto recognised = recognise(*model_, samples, 2);
    EXPECT_LE(speech_test::wordErrorRate(expected, normalisedWords(recognised.text())), 0.05)
        << recognised.text();
}

TEST_F(WhisperEngineTest, TheWordsDoNotDependOnTheThreadCount) {
    // One thread, or four sharing each matrix product: the same sums in the same order.
    const auto opening = std::span(sample_).first(static_cast<size_t>(8 * kRate));
    // The opening is 8 * 16000 = 128000 samples, and first() requires the recording to have at
    // least that many.
    const auto one = recognise(*model_, opening, 1);
    const auto four = recognise(*model_, opening, 4);
    // Without this, two empty results would count as agreement.
    ASSERT_FALSE(one.runs.empty());
    ASSERT_EQ(one.runs.size(), four.runs.size());
    for (size_t i = 0; i < one.runs.size(); ++i) {
        EXPECT_EQ(one.runs[i].text, four.runs[i].text);
        EXPECT_EQ(one.runs[i].timeRange->start, four.runs[i].timeRange->start);
    }
}

TEST_F(WhisperEngineTest, SoundsWithoutSpeechGiveNoWords) {
    // One generator serves both noise cases in the order they are listed, so moving or adding a
    // case that draws from it changes the samples of those after it.
    std::mt19937 random(7);
    std::normal_distribution<float> gaussian(0, 1);
    auto make = [](double seconds, auto sample) {
        std::vector<float> samples(static_cast<size_t>(seconds * kRate));
        for (size_t i = 0; i < samples.size(); ++i) {
            samples[i] = sample(static_cast<double>(i) / kRate);
        }
        return samples;
    };
    const double pi = std::acos(-1.0);
    const struct {
        const char* name;
        std::vector<float> samples;
    } cases[] = {
        {"silence", make(8, [](double) { return 0.0f; })},
        {"noise", make(8, [&](double) { return 0.05f * gaussian(random); })},
        {"tone",
         make(8, [&](double t) { return 0.3f * static_cast<float>(std::sin(2 * pi * 440 * t)); })},
        // A bar of chords, a new one every half second, without voice.
        {"music", make(8,
                       [&](double t) {
                           static const double roots[] = {261.6, 329.6, 392.0, 349.2};
                           // The root follows the half second: at t = 1.2 the index is 2 and the
                           // root 392.0, and after two seconds the four start again.
                           const double root = roots[static_cast<int>(t * 2) % 4];
                           double v = 0;
                           for (const double ratio : {1.0, 1.25, 1.5, 2.0}) {
                               v += std::sin(2 * pi * root * ratio * t);
                           }
                           // The time since the chord began makes each one fade from full strength
                           // to exp(-2), about 0.14, before the next. Four sines scaled by 0.08
                           // stay within 0.32, so nothing clips.
                           const double beat = std::fmod(t, 0.5);
                           return static_cast<float>(0.08 * v * std::exp(-4 * beat));
                       })},
        {"a third of a second", make(0.3, [&](double) { return 0.05f * gaussian(random); })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recognise(*model_, speech_test::pcm16(c.samples), 2).text(), "");
    }
}

}  // namespace
}  // namespace speech::whisper
