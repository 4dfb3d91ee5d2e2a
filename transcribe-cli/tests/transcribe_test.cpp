// The transcribe and assets commands as the real program, on real speech.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/files.h"
#include "foundation/json.h"
#include "foundation/uuid.h"
#include "platform/process/run_process.h"

namespace fs = std::filesystem;
using foundation::Json;

namespace {

const fs::path kSample = fs::path(QUILLERY_SAMPLES) / "sense-and-sensibility.wav";

std::vector<std::string> wordsOf(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
        std::string clean;
        for (char c : w) {
            if (std::isalpha(static_cast<unsigned char>(c)) || c == '\'') {
                clean += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
        }
        if (!clean.empty()) {
            words.push_back(clean);
        }
    }
    return words;
}

// Word error rate: the edit distance between the word lists over the reference length.
double wordErrorRate(const std::vector<std::string>& reference,
                     const std::vector<std::string>& hypothesis) {
    std::vector<size_t> row(hypothesis.size() + 1);
    for (size_t j = 0; j < row.size(); ++j) {
        row[j] = j;
    }
    for (size_t i = 1; i <= reference.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= hypothesis.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                               diagonal + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return static_cast<double>(row.back()) / static_cast<double>(reference.size());
}

class TranscribeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("transcribe-" + foundation::makeUUID());
        tmp_ = dir_ / "tmp";
        fs::create_directories(tmp_);
    }
    void TearDown() override {
        fs::permissions(tmp_, fs::perms::owner_all);
        fs::remove_all(dir_);
    }

    platform::ProcessResult run(std::vector<std::string> args) {
        platform::ProcessOptions options;
        options.environment =
            std::vector<std::string>{"TMPDIR=" + tmp_.string(), "PATH=/usr/bin:/bin"};
        return platform::runProcess(QUILLERY_TRANSCRIBE_PATH, args, options);
    }

    // A stereo 44.1 kHz copy of the sample, so that a temporary file is made.
    fs::path stereoSample() {
        const auto copy = dir_ / "stereo.wav";
        EXPECT_EQ(
            platform::runProcess("/usr/bin/ffmpeg", {"-loglevel", "error", "-i", kSample.string(),
                                                     "-ac", "2", "-ar", "44100", copy.string()})
                .status,
            0);
        return copy;
    }

    // Every line of standard error is a progress line, but the last may be the failure.
    static void expectProgressLines(const std::string& standardError, bool endsInFailure) {
        std::istringstream lines(standardError);
        std::vector<std::string> all;
        for (std::string line; std::getline(lines, line);) {
            all.push_back(line);
        }
        for (size_t i = 0; i < all.size(); ++i) {
            if (endsInFailure && i + 1 == all.size()) {
                EXPECT_TRUE(all[i].starts_with("quillery-transcribe: ")) << all[i];
                continue;
            }
            const auto line = Json::parse(all[i]);
            EXPECT_EQ(line.size(), 1u);
            EXPECT_TRUE(line["progress"]["fraction"].is_number()) << all[i];
        }
    }

    fs::path dir_, tmp_;
};

TEST_F(TranscribeTest, RecognisesTheBundledRecordingWithoutAModel) {
    const auto result = run({"transcribe", "--audio", stereoSample().string(), "--no-align",
                             "--progress", "--model", (dir_ / "no-model-here").string()});
    ASSERT_EQ(result.status, 0) << result.standardError;
    EXPECT_TRUE(fs::is_empty(tmp_));
    expectProgressLines(result.standardError, false);
    EXPECT_NE(result.standardError.find("\"recognize\",\"fraction\":1.000"), std::string::npos);

    const auto document = Json::parse(result.standardOutput);
    EXPECT_EQ(result.standardOutput, document.dump(2) + "\n");  // sorted keys, one line feed
    std::string text;
    for (const auto& segment : document["segments"]) {
        EXPECT_EQ(segment["aligned"], false);
        text += segment["text"].get<std::string>() + " ";
        for (const auto& word : segment["words"]) {
            EXPECT_GE(word["time"].get<double>(), 0.0);
            EXPECT_LE(word["time"].get<double>() + word["dur"].get<double>(), 27.2);
        }
    }
    const double wer = wordErrorRate(
        wordsOf(foundation::readFile(fs::path(QUILLERY_SAMPLES) / "sense-and-sensibility.txt")),
        wordsOf(text));
    EXPECT_LT(wer, 0.35) << text;
    std::cout << "word error rate on the bundled recording: " << wer << "\n";
    const auto& stats = document["stats"];
    EXPECT_EQ(stats.size(), 2u);  // "recognizer" and "wallSeconds": no aligner
    EXPECT_EQ(stats["recognizer"]["audioSeconds"], 27.13);
    EXPECT_GE(stats["wallSeconds"].get<double>(), stats["recognizer"]["wallSeconds"].get<double>());
}

TEST_F(TranscribeTest, AlignsWithTheBundledModel) {
    const auto result = run({"transcribe", "--audio", kSample.string()});
    ASSERT_EQ(result.status, 0) << result.standardError;
    const auto document = Json::parse(result.standardOutput);
    const auto& aligner = document["stats"]["aligner"];
    EXPECT_EQ(aligner.size(), 9u);
    EXPECT_EQ(aligner["model"], "Wav2Vec2Aligner.mlmodelc");
    EXPECT_EQ(aligner["fallbackSegments"], 0);
    EXPECT_EQ(aligner["alignedSegments"], document["segments"].size());
    EXPECT_TRUE(fs::exists(kSample));  // used in place, never removed
}

TEST_F(TranscribeTest, MissingModelFailsAfterRecognitionAndLeavesNothing) {
    const auto result = run({"transcribe", "--audio", stereoSample().string(), "--progress",
                             "--model", (dir_ / "missing.mlmodelc").string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_TRUE(fs::is_empty(tmp_));
    expectProgressLines(result.standardError, true);
    EXPECT_NE(result.standardError.find("\"align\",\"fraction\":0.000"), std::string::npos);
}

TEST_F(TranscribeTest, BadMediaFailsClearlyWithStatusOne) {
    const auto junk = dir_ / "junk.wav";
    std::ofstream(junk) << std::string(3000, 'q');
    for (const auto& media : {junk, dir_ / "missing.mp4", dir_}) {
        const auto result = run({"transcribe", "--audio", media.string(), "--progress"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(result.standardError,
                  "quillery-transcribe: could not decode " + media.string() + "\n");
        EXPECT_TRUE(fs::is_empty(tmp_));
    }
}

TEST_F(TranscribeTest, AnUnwritableTemporaryFolderFailsWithStatusOne) {
    if (::geteuid() == 0) {
        // root writes anywhere: make the folder a file instead
        fs::remove(tmp_);
        std::ofstream(tmp_) << "not a folder";
    } else {
        fs::permissions(tmp_, fs::perms::owner_read | fs::perms::owner_exec);
    }
    const auto stereo = stereoSample();
    const auto result = run({"transcribe", "--audio", stereo.string(), "--progress"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.standardOutput, "");
    expectProgressLines(result.standardError, true);
    if (fs::is_regular_file(tmp_)) {
        fs::remove(tmp_);
        fs::create_directories(tmp_);
    }
}

TEST_F(TranscribeTest, UsageLocalesAndAssets) {
    auto usage = run({"transcribe", "--audio"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.standardError,
              "quillery-transcribe: usage: quillery-transcribe transcribe --audio <media> "
              "[--locale en_US] [--no-align] [--progress] [--model <.mlmodelc>]\n");

    auto unsupported = run({"transcribe", "--audio", kSample.string(), "--locale", "xx_XX"});
    EXPECT_EQ(unsupported.status, 3);
    EXPECT_EQ(unsupported.standardError,
              "quillery-transcribe: locale xx_XX is not supported by SpeechTranscriber\n");
    EXPECT_EQ(run({"assets", "--locale", "xx_XX"}).status, 3);

    for (const auto& args :
         {std::vector<std::string>{"assets"},
          std::vector<std::string>{"assets", "--locale", "EN-us", "--install", "--progress"}}) {
        auto assets = run(args);
        EXPECT_EQ(assets.status, 0);
        EXPECT_EQ(Json::parse(assets.standardOutput),
                  (Json{{"locale", "en_US"}, {"status", "installed"}}));
        EXPECT_EQ(assets.standardError, "");  // installed: no "assets" progress
    }
}

}  // namespace
