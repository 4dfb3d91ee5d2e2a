/*
 * Tests how media files become 16 kHz mono 16-bit samples, with inputs that ffmpeg generates on
 * the spot. A file already in that form is used where it lies; others are converted into a
 * temporary file that must be gone once the object holding it ends. After each conversion or
 * failure the tests look into the temporary folder, so a leftover file counts as an error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "platform/audio/audio_file.h"
#include "platform/process/run_process.h"
#include "transcribe-cli/align/align_error.h"
#include "transcribe-cli/align/audio_preparation.h"
#include "transcribe-cli/tests/temporary_folder_test.h"

namespace fs = std::filesystem;
namespace AudioPreparation = quillery::AudioPreparation;

namespace {

class AudioPreparationTest : public quillery::testing::TemporaryFolderTest {
  protected:
    // One second of a 440 Hz tone made by ffmpeg with the given output options.
    fs::path tone(const std::string& name, std::vector<std::string> outputOptions,
                  double seconds = 1.0) {
        auto file = dir_ / name;
        std::vector<std::string> args = {
            "-loglevel",
            "error",
            "-f",
            "lavfi",
            "-i",
            "sine=frequency=440:sample_rate=16000:duration=" + std::to_string(seconds)};
        // ffmpeg applies options to the next file named, so these have to stand after the input
        // and before the output.
        args.insert(args.end(), outputOptions.begin(), outputOptions.end());
        args.push_back(file.string());
        auto result = platform::runProcess("/usr/bin/ffmpeg", args);
        // Not a fatal assertion, since those can be used only in functions that return nothing.
        EXPECT_EQ(result.status, 0) << result.standardError;
        return file;
    }
};

TEST_F(AudioPreparationTest, A16kMono16BitWavIsUsedInPlace) {
    const auto wav = tone("in.wav", {"-c:a", "pcm_s16le"});
    const auto prepared = AudioPreparation::wav16(wav);
    EXPECT_EQ(prepared.path(), wav);
    EXPECT_FALSE(prepared.temporary());
    // One second at 16 kHz, read without loss or padding.
    EXPECT_EQ(AudioPreparation::read(wav).size(), 16000u);
}

TEST_F(AudioPreparationTest, OtherFormatsAreConvertedTo16kMono16Bit) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
    };
    // Each of the first three rows departs from the wanted form in one respect: sample type,
    // channels or rate.
    const Case cases[] = {
        {"float.wav", {"-c:a", "pcm_f32le"}},
        {"stereo.wav", {"-c:a", "pcm_s16le", "-ac", "2"}},
        {"44k.wav", {"-c:a", "pcm_s16le", "-ar", "44100"}},
        {"tone.flac", {}},
        {"movie.mp4", {"-c:a", "aac"}},  // only ffmpeg reads this one
    };
    for (const auto& c : cases) {
        const auto media = tone(c.name, c.options);
        {
            // The braces end the life of prepared before the folder is checked below; without them
            // its file would still be there.
            const auto prepared = AudioPreparation::wav16(media);
            EXPECT_TRUE(prepared.temporary()) << c.name;
            EXPECT_EQ(prepared.path().parent_path().parent_path(), tmp_);  // alone in a folder
            EXPECT_TRUE(prepared.path().filename().string().starts_with("quillery-align-"));
            const auto format = platform::audio::probe(prepared.path());
            // Fatal, because the lines below look into the result.
            ASSERT_TRUE(format) << c.name;
            EXPECT_EQ(format->sampleRate, 16000);
            EXPECT_EQ(format->channels, 1);
            EXPECT_TRUE(format->isWav16BitPCM);
            // The margin of 1100 samples, about 69 ms, is a little more than one AAC frame of
            // 1024, which lossy coding can add as padding.
            EXPECT_NEAR(static_cast<double>(AudioPreparation::read(prepared.path()).size()), 16000,
                        1100)
                << c.name;
        }
        EXPECT_TRUE(temporaryFolderIsEmpty()) << "the prepared file removes itself: " << c.name;
    }
}

TEST_F(AudioPreparationTest, DecodeRemovesItsTemporaryFile) {
    const auto samples = AudioPreparation::decode(tone("stereo.wav", {"-ac", "2"}));
    EXPECT_EQ(samples.size(), 16000u);
    EXPECT_TRUE(temporaryFolderIsEmpty());
}

TEST_F(AudioPreparationTest, UnreadableMediaFailsNamingItAndLeavesNothing) {
    const auto junk = dir_ / "random.wav";
    std::ofstream(junk) << std::string(4096, '\x5a') << "not audio";
    const std::pair<fs::path, std::string> cases[] = {
        {junk, "could not decode " + junk.string()},
        {dir_ / "missing.wav",
         "the media file " + (dir_ / "missing.wav").string() + " does not exist"},
        {dir_, dir_.string() + " is a folder, not a media file"},
    };
    for (const auto& [media, message] : cases) {
        try {
            AudioPreparation::decode(media);
            FAIL() << "decoded " << media;
        } catch (const quillery::AlignError& error) {
            // One side is a std::string, so the texts are compared and not the pointers.
            EXPECT_EQ(error.what(), message);
        }
        EXPECT_TRUE(temporaryFolderIsEmpty());
    }
}

TEST_F(AudioPreparationTest, AnEmptyWavReadsAsNoSamples) {
    // A duration of zero leaves a valid header without samples. That is silence of no length, not
    // an error.
    const auto empty = tone("empty.wav", {"-c:a", "pcm_s16le", "-t", "0"});
    EXPECT_TRUE(AudioPreparation::decode(empty).empty());
}

}  // namespace
