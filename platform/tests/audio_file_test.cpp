/*
 * Writes small WAV files into a scratch folder and reads them back through AudioFileReader and
 * readFirstChannel, comparing the results with the samples that went in. The 16-bit and the float
 * readings are also held against each other, over whole files and over pieces. The last test
 * covers both ways of reading a file that does not exist.
 */
#include "platform/audio/audio_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <vector>

#include "platform/audio/samples.h"
#include "platform/testing/scratch_folder.h"

namespace {

// A 16 kHz 16-bit PCM WAV file of `channels` interleaved channels.
void writeWav(const std::filesystem::path& path, const std::vector<int16_t>& interleaved,
              uint16_t channels) {
    // Numbers go out in the machine's own byte order, which matches the format on a little-endian
    // machine.
    std::ofstream out(path, std::ios::binary);
    auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<uint32_t>(interleaved.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size counts what follows it: 4 bytes of WAVE, 24 of the fmt chunk and 8 of the data
    // chunk's header make 36, plus the samples.
    put32(36 + bytes);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(channels);
    put32(16000);
    // Bytes per second, then below it bytes per frame: two channels give 64000 and 4.
    put32(16000u * 2 * channels);
    put16(static_cast<uint16_t>(2 * channels));
    put16(16);
    out.write("data", 4);
    put32(bytes);
    out.write(reinterpret_cast<const char*>(interleaved.data()), bytes);
}

TEST(AudioFile, TheSixteenBitSamplesReadAsExactlyTheFloatsOfTheFile) {
    // Every 16-bit value, more than one chunk of the reader's, first channel beside a second.
    std::vector<int16_t> first, interleaved;
    // The counter is an int because an int16_t could not pass 32767 to end the loop. Two copies of
    // 65536 values make 131072 frames.
    for (int value = std::numeric_limits<int16_t>::min();
         value <= std::numeric_limits<int16_t>::max(); ++value) {
        for (int copy = 0; copy < 2; ++copy) {
            first.push_back(static_cast<int16_t>(value));
            interleaved.push_back(static_cast<int16_t>(value));
            // The second channel mirrors the first without leaving the range (-32768 becomes
            // 32767) and never equals it, so reading the wrong channel shows.
            interleaved.push_back(static_cast<int16_t>(-1 - value));
        }
    }
    platform::testing::ScratchFolder scratch;
    const auto file = scratch.path() / "all-values.wav";
    writeWav(file, interleaved, 2);

    const platform::audio::AudioFileReader reader(file);
    const auto pcm = reader.pcm16(0, reader.frames());
    const auto floats = platform::audio::readFirstChannel(file);
    ASSERT_EQ(pcm, first);
    ASSERT_EQ(floats.size(), pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i) {
        ASSERT_EQ(platform::audio::floatOfPcm16(pcm[i]), floats[i]) << pcm[i];
    }
}

TEST(AudioFile, APieceIsThoseFramesOfTheWholeAndStopsAtTheEnd) {
    std::vector<int16_t> samples(200000);
    for (size_t i = 0; i < samples.size(); ++i) {
        // The subtraction wraps in size_t and the cast keeps the low 16 bits: 0 gives -32768, 1
        // gives -24849. As 7919 is odd, values repeat only after 65536 samples, so a shifted piece
        // does not match.
        samples[i] = static_cast<int16_t>((i * 7919) % 65536 - 32768);
    }
    platform::testing::ScratchFolder scratch;
    const auto file = scratch.path() / "mono.wav";
    writeWav(file, samples, 1);
    const platform::audio::AudioFileReader reader(file);
    ASSERT_EQ(reader.frames(), 200000);
    const auto floats = platform::audio::readFirstChannel(file);
    const struct {
        int64_t first, count;
        // What is left after `first` caps the count: 100 frames from 199990 give 10, and starting
        // at 200000 gives none.
        size_t expected;
    } cases[] = {
        {0, 200000, 200000}, {60000, 65536 * 2 + 3, 65536 * 2 + 3}, {199990, 100, 10}, {5, 0, 0},
        {200000, 10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const auto pcm = reader.pcm16(c.first, c.count);
        const auto piece = reader.floats(c.first, c.count);
        const auto from = samples.begin() + c.first;
        EXPECT_EQ(pcm, std::vector<int16_t>(from, from + static_cast<long>(c.expected)));
        const auto floatsFrom = floats.begin() + c.first;
        EXPECT_EQ(piece,
                  std::vector<float>(floatsFrom, floatsFrom + static_cast<long>(c.expected)));
    }
}

TEST(AudioFile, AFileThatCannotBeOpenedIsAnErrorNamingIt) {
    platform::testing::ScratchFolder scratch;
    const auto missing = scratch.path() / "missing.wav";
    // The plus turns both lambdas into plain function pointers, giving the list one element type.
    for (const auto& read :
         {+[](const std::filesystem::path& f) { platform::audio::AudioFileReader reader(f); },
          +[](const std::filesystem::path& f) { platform::audio::readFirstChannel(f); }}) {
        try {
            read(missing);
            FAIL();
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("could not open " + missing.string()),
                      std::string::npos)
                << error.what();
        }
    }
}

}  // namespace
