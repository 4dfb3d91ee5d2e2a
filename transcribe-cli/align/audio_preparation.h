#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/temporary_folder.h"
#include "transcribe-cli/windowing/audio_time.h"

// Media of any format in, the 16 kHz mono 16-bit WAV file that recognition and the acoustic
// model work on out (kSampleRate samples a second); and that file read as float samples.
namespace quillery::AudioPreparation {

// A 16 kHz mono 16-bit PCM file. When it was made for this run it is temporary, alone in a
// folder of its own in the temporary folder: both are removed when the value goes, and also when
// SIGINT, SIGTERM or SIGHUP ends the program first.
class PreparedAudio {
  public:
    // The media file itself, used in place.
    static PreparedAudio inPlace(std::filesystem::path media);
    // The place for a new temporary file (its folder made, the file not yet); throws AlignError
    // naming the temporary folder when it cannot be written.
    static PreparedAudio newTemporaryFile();

    PreparedAudio(PreparedAudio&& other) noexcept = default;
    PreparedAudio& operator=(PreparedAudio&&) = delete;
    PreparedAudio(const PreparedAudio&) = delete;
    PreparedAudio& operator=(const PreparedAudio&) = delete;
    ~PreparedAudio() = default;

    const std::filesystem::path& path() const { return path_; }
    bool temporary() const { return folder_ != nullptr; }

  private:
    PreparedAudio(std::filesystem::path path, std::unique_ptr<platform::TemporaryFolder> folder);

    std::filesystem::path path_;
    // The file's own folder when the file is temporary.
    std::unique_ptr<platform::TemporaryFolder> folder_;
};

// The media as a prepared file: in place when it already is one, else converted by the
// platform's converter or, failing that, by ffmpeg. Throws AlignError naming the media when it
// does not exist, is a folder or may not be read, when its header claims a sample rate below
// 1000 Hz, and "could not decode " + path when nothing converts it (leaving no file behind).
PreparedAudio wav16(const std::filesystem::path& media);

// The first channel of an audio file as floats at the file's own rate.
std::vector<float> read(const std::filesystem::path& file);

// wav16 then read; the prepared file is gone when this returns or throws.
std::vector<float> decode(const std::filesystem::path& media);

}  // namespace quillery::AudioPreparation
