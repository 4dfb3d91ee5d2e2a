// A script aligned over minutes of speech whose word times are known: synthetic speech made here,
// word by word, so that every word's start is exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "foundation/json.h"
#include "platform/process/run_process.h"
#include "speech/common/tests/speech_test_audio.h"
#include "transcribe-cli/align/audio_preparation.h"
#include "transcribe-cli/tests/temporary_folder_test.h"

namespace fs = std::filesystem;
using foundation::Json;

namespace {

constexpr const char* kSynthesizer = "/usr/bin/espeak-ng";
// Held as a double so that dividing a number of samples by it gives fractions of a second.
constexpr double kSampleRate = quillery::kSampleRate;

// Words the synthesizer says plainly, spelled as they sound.
const std::vector<std::string> kVocabulary = {
    "garden", "morning",  "river",  "window",  "yellow",  "market", "silver", "paper",
    "castle", "evening",  "forest", "kitchen", "letter",  "button", "winter", "summer",
    "doctor", "basket",   "orange", "number",  "picture", "travel", "golden", "hollow",
    "ladder", "mountain", "pocket", "rabbit",  "table",   "candle", "dinner", "little",
    "open",   "quiet",    "simple", "under",   "after",   "never",  "always", "because"};

struct PlacedWord {
    std::string word;
    double start;
};

class LongAudioTest : public quillery::testing::TemporaryFolderTest {
  protected:
    // The word as the synthesizer says it, without the silence around it.
    std::vector<float> spoken(const std::string& word) {
        const auto file = dir_ / (word + ".wav");
        // An EXPECT is used because GoogleTest's ASSERT macros return without a value and so
        // cannot stand in a function that returns one.
        EXPECT_EQ(platform::runProcess(kSynthesizer, {"-w", file.string(), word}).status, 0);
        auto samples = quillery::AudioPreparation::decode(file);
        float loudest = 0;
        for (const float s : samples) {
            loudest = std::max(loudest, std::abs(s));
        }
        // The limit follows the clip's own peak: with a peak of 0.5, samples above 0.01 count as
        // sound. In a clip of zeros nothing is above the limit, and the result below is empty.
        auto audible = [&](float s) { return std::abs(s) > 0.02f * loudest; };
        const auto first = std::find_if(samples.begin(), samples.end(), audible);
        // base() of the reverse iterator points one past the last audible sample, which is the end
        // the copied range needs.
        const auto last = std::find_if(samples.rbegin(), samples.rend(), audible).base();
        return first < last ? std::vector<float>(first, last) : std::vector<float>{};
    }
};

TEST_F(LongAudioTest, FiveMinutesOfAScriptAlignWithinATenthOfASecond) {
    if (!fs::exists(kSynthesizer)) {
        GTEST_SKIP() << "no " << kSynthesizer;
    }
    std::vector<std::vector<float>> clips;
    for (const auto& word : kVocabulary) {
        clips.push_back(spoken(word));
        // An empty clip stops the test here; later it would place a word in the script that is not
        // in the audio.
        ASSERT_FALSE(clips.back().empty()) << word;
    }
    // Sentences of 8 to 14 words with short pauses between words and longer ones between
    // sentences, six sentences to a paragraph, until five minutes are spoken.
    std::mt19937 random(29);
    // The generator is captured by reference, so every call draws the next number of the one
    // seeded sequence. A copy would repeat the same pauses.
    auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    std::vector<float> audio(static_cast<size_t>(0.8 * kSampleRate), 0.0f);
    std::vector<PlacedWord> placed;
    std::string script;
    // The length is checked only between sentences, so the last sentence is always finished and
    // the recording runs somewhat past 300 seconds.
    for (int sentence = 0; static_cast<double>(audio.size()) < 300 * kSampleRate; ++sentence) {
        const int length = std::uniform_int_distribution<int>(8, 14)(random);
        for (int w = 0; w < length; ++w) {
            const size_t pick =
                std::uniform_int_distribution<size_t>(0, kVocabulary.size() - 1)(random);
            // The start is the length of the audio so far, so it must be taken before the clip is
            // appended. As the clips are trimmed, it is the moment the word becomes audible.
            placed.push_back({kVocabulary[pick], static_cast<double>(audio.size()) / kSampleRate});
            audio.insert(audio.end(), clips[pick].begin(), clips[pick].end());
            const double pause = w + 1 < length ? uniform(0.03, 0.25) : uniform(0.5, 1.2);
            audio.resize(audio.size() + static_cast<size_t>(pause * kSampleRate), 0.0f);
            script += kVocabulary[pick] + (w + 1 < length ? " " : ".\n");
        }
        // Sentences count from 0, so the blank line that ends a paragraph follows sentences 5, 11,
        // 17 and so on.
        if (sentence % 6 == 5) {
            script += "\n";
        }
    }
    const auto recording = dir_ / "speech.wav";
    speech_test::writeWav16k(recording, audio);
    const auto text = write("script.txt", script);

    // One thread for the model: on a machine whose cores are busy its own pool only waits.
    auto environment = programEnvironment();
    environment.push_back("OMP_NUM_THREADS=1");
    const auto result =
        runProgram({"align", "--audio", recording.string(), "--text", text.string()}, environment);
    ASSERT_EQ(result.status, 0) << result.standardError;
    const auto document = Json::parse(result.standardOutput);
    std::vector<double> starts;
    for (const auto& segment : document["segments"]) {
        // The alignment text, if the segment has one, is printed with the failure; value() gives
        // an empty string when the key is absent.
        EXPECT_EQ(segment["aligned"], true) << segment.value("alignment", "");
        for (const auto& word : segment["words"]) {
            starts.push_back(word["time"].get<double>());
        }
    }
    // Words are paired by position from here on, so the counts must agree before the loop may
    // index `starts`.
    ASSERT_EQ(starts.size(), placed.size());
    size_t close = 0;
    double totalError = 0;
    for (size_t i = 0; i < placed.size(); ++i) {
        const double error = std::abs(starts[i] - placed[i].start);
        close += error <= 0.1 ? 1 : 0;
        totalError += error;
    }
    const double share = static_cast<double>(close) / static_cast<double>(placed.size());
    std::cout << placed.size() << " words, " << share * 100 << " % of starts within 0.1 s, mean "
              << totalError / static_cast<double>(placed.size()) << " s\n";
    // One start in twenty may be off by more than 0.1 s: of 600 words, 570 must be close. The mean
    // error is only printed, not tested.
    EXPECT_GE(share, 0.95);
}

}  // namespace
