#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "foundation/uuid.h"
#include "platform/audio/audio_file.h"
#include "platform/process/run_process.h"
#include "transcribe-cli/align/aligner.h"

namespace fs = std::filesystem;
using quillery::Aligner;

namespace {

// Each test gets its own folder, which is also $TMPDIR, so leftovers are visible.
class AudioPreparationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("audio-test-" + foundation::makeUUID());
        tmp_ = dir_ / "tmp";
        fs::create_directories(tmp_);
        setenv("TMPDIR", tmp_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TMPDIR");
        fs::remove_all(dir_);
    }

    // One second of a 440 Hz tone made by ffmpeg with the given output options.
    fs::path tone(const std::string& name, std::vector<std::string> outputOptions,
                  double seconds = 1.0) {
        const auto file = dir_ / name;
        std::vector<std::string> args = {
            "-loglevel",
            "error",
            "-f",
            "lavfi",
            "-i",
            "sine=frequency=440:sample_rate=16000:duration=" + std::to_string(seconds)};
        args.insert(args.end(), outputOptions.begin(), outputOptions.end());
        args.push_back(file.string());
        auto result = platform::runProcess("/usr/bin/ffmpeg", args);
        EXPECT_EQ(result.status, 0) << result.standardError;
        return file;
    }

    bool temporaryFolderIsEmpty() const { return fs::is_empty(tmp_); }

    fs::path dir_;
    fs::path tmp_;
};

TEST_F(AudioPreparationTest, A16kMono16BitWavIsUsedInPlace) {
    const auto wav = tone("in.wav", {"-c:a", "pcm_s16le"});
    const auto prepared = Aligner::wav16(wav);
    EXPECT_EQ(prepared.url, wav);
    EXPECT_FALSE(prepared.temporary);
    EXPECT_EQ(Aligner::read(wav).size(), 16000u);
}

TEST_F(AudioPreparationTest, OtherFormatsAreConvertedTo16kMono16Bit) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"float.wav", {"-c:a", "pcm_f32le"}},
        {"stereo.wav", {"-c:a", "pcm_s16le", "-ac", "2"}},
        {"44k.wav", {"-c:a", "pcm_s16le", "-ar", "44100"}},
        {"tone.flac", {}},
        {"movie.mp4", {"-c:a", "aac"}},  // only ffmpeg reads this one
    };
    for (const auto& c : cases) {
        const auto media = tone(c.name, c.options);
        const auto prepared = Aligner::wav16(media);
        EXPECT_TRUE(prepared.temporary) << c.name;
        EXPECT_EQ(prepared.url.parent_path(), tmp_);
        EXPECT_TRUE(prepared.url.filename().string().starts_with("quillery-align-"));
        const auto format = platform::audio::probe(prepared.url);
        ASSERT_TRUE(format) << c.name;
        EXPECT_EQ(format->sampleRate, 16000);
        EXPECT_EQ(format->channels, 1);
        EXPECT_TRUE(format->isWav16BitPCM);
        EXPECT_NEAR(static_cast<double>(Aligner::read(prepared.url).size()), 16000, 1100) << c.name;
        fs::remove(prepared.url);
    }
}

TEST_F(AudioPreparationTest, DecodeRemovesItsTemporaryFile) {
    const auto samples = Aligner::decode(tone("stereo.wav", {"-ac", "2"}));
    EXPECT_EQ(samples.size(), 16000u);
    EXPECT_TRUE(temporaryFolderIsEmpty());
}

TEST_F(AudioPreparationTest, UnreadableMediaFailsNamingItAndLeavesNothing) {
    const auto junk = dir_ / "random.wav";
    std::ofstream(junk) << std::string(4096, '\x5a') << "not audio";
    for (const auto& media : {junk, dir_ / "missing.wav", dir_}) {
        try {
            Aligner::decode(media);
            FAIL() << "decoded " << media;
        } catch (const quillery::AlignError& error) {
            EXPECT_EQ(error.what(), "could not decode " + media.string());
        }
        EXPECT_TRUE(temporaryFolderIsEmpty());
    }
}

TEST_F(AudioPreparationTest, AnEmptyWavReadsAsNoSamples) {
    const auto empty = tone("empty.wav", {"-c:a", "pcm_s16le", "-t", "0"});
    EXPECT_TRUE(Aligner::decode(empty).empty());
}

}  // namespace
