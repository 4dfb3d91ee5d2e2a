#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/mutex.h"

// The platform's audio files: probing a file's format, reading it as float samples, and the
// platform's own converter to 16 kHz mono 16-bit WAV.
namespace platform::audio {

struct AudioFormat {
    double sampleRate = 0;
    int channels = 0;
    int64_t frames = 0;
    // 16-bit signed integer PCM in a WAV container.
    bool isWav16BitPCM = false;
};

// The file's format, or nothing when the reader cannot open it.
std::optional<AudioFormat> probe(const std::filesystem::path& file);

// Every frame of the first channel as floats in [-1, 1], at the file's own rate. Throws
// std::runtime_error with the reader's description when the file cannot be read.
std::vector<float> readFirstChannel(const std::filesystem::path& file);

// An audio file open for reading pieces of its first channel, from any thread, one read at a time.
class AudioFileReader {
  public:
    // Throws std::runtime_error with the reader's description when the file cannot be opened.
    explicit AudioFileReader(const std::filesystem::path& file);
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    int64_t frames() const;
    // The frames from `first` on, at most `count` of them (fewer at the end of the file): as the
    // floats readFirstChannel reads, or as 16-bit samples, a 16-bit PCM file's own in half the
    // memory of the floats. Throw std::runtime_error when the file cannot be read.
    std::vector<float> floats(int64_t first, int64_t count) const EXCLUDES(mutex_);
    std::vector<int16_t> pcm16(int64_t first, int64_t count) const EXCLUDES(mutex_);

  private:
    struct Handle;
    std::string name_;
    mutable foundation::Mutex mutex_;  // held by each read, which seeks the one handle
    std::unique_ptr<Handle> handle_;   // its position is the mutex's
};

// Decodes any file the reader understands, mixes it to mono, resamples it (high quality) to
// 16 kHz and writes 16-bit PCM WAV. False when the input cannot be read or the output written.
bool convertToWav16(const std::filesystem::path& input, const std::filesystem::path& output);

// While one lives, what the decoding libraries print on their own (libmpg123's warnings on a
// damaged MP3) goes to the null device rather than to the program's standard error. Standard
// error is redirected for the whole process, so hold one only while no other thread writes there.
class DecoderMessagesSilenced {
  public:
    DecoderMessagesSilenced();
    ~DecoderMessagesSilenced();
    DecoderMessagesSilenced(const DecoderMessagesSilenced&) = delete;
    DecoderMessagesSilenced& operator=(const DecoderMessagesSilenced&) = delete;

  private:
    int savedStandardError_ = -1;
};

}  // namespace platform::audio
