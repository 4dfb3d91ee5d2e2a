#include "transcribe-cli/align/audio_preparation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/audio/audio_file.h"
#include "platform/audio/samples.h"
#include "platform/process/run_process.h"
#include "platform/process/spawn.h"
#include "transcribe-cli/align/align_error.h"

namespace quillery::AudioPreparation {
namespace {

// Converters tried, in order, after the platform's own; each only when executable.
const char* const kFfmpegCandidates[] = {"/opt/homebrew/bin/ffmpeg", "/usr/local/bin/ffmpeg",
                                         "/usr/bin/ffmpeg"};

// A header's rate below this is not audio: a 32 KB file claiming 1 Hz would be resampled into
// hours of 16 kHz samples.
constexpr double kLowestSampleRate = 1000;

// What keeps the media from being read at all, said before any converter tries it (a converter
// only tells that it failed). Opened without blocking, so that a FIFO in its place is no wait.
void checkReadable(const std::filesystem::path& media) {
    const int descriptor = ::open(media.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            throw AlignError("the media file " + media.string() + " does not exist");
        }
        if (error == EACCES || error == EPERM) {
            throw AlignError("the media file " + media.string() +
                             " cannot be read: permission denied");
        }
        throw AlignError("the media file " + media.string() +
                         " cannot be opened: " + std::strerror(error));
    }
    struct stat info {};
    const bool folder = ::fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode);
    ::close(descriptor);
    if (folder) {
        throw AlignError(media.string() + " is a folder, not a media file");
    }
}

void checkSampleRate(const std::filesystem::path& media,
                     const std::optional<platform::audio::AudioFormat>& format) {
    if (format && format->sampleRate < kLowestSampleRate) {
        char rate[32];
        std::snprintf(rate, sizeof rate, "%g", format->sampleRate);
        throw AlignError("could not decode " + media.string() +
                         ": its header claims a sample rate of " + rate +
                         " Hz, below the lowest accepted, 1000 Hz");
    }
}

bool usableInPlace(const std::optional<platform::audio::AudioFormat>& format) {
    return format && format->sampleRate == kSampleRate && format->channels == 1 &&
           format->isWav16BitPCM;
}

// Runs a converter with its output and messages on the null device; its exit status, or -1
// when it cannot be started.
int runConverter(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    platform::ProcessOptions silent;
    silent.captureOutput = false;
    return platform::runProcess(program, arguments, silent).status;
}

bool convertWithFfmpeg(const std::filesystem::path& media, const std::filesystem::path& output) {
    for (const char* ffmpeg : kFfmpegCandidates) {
        if (!platform::isExecutableFile(ffmpeg)) {
            continue;
        }
        // "file:" keeps ffmpeg from reading a path such as "concat:a|b" or "http://..." as a
        // protocol; the file itself is the same.
        if (runConverter(ffmpeg, {"-loglevel", "error", "-y", "-i", "file:" + media.string(), "-vn",
                                  "-ac", "1", "-ar", std::to_string(platform::audio::kSampleRate),
                                  output.string()}) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

PreparedAudio::PreparedAudio(std::filesystem::path path,
                             std::unique_ptr<platform::TemporaryFolder> folder)
    : path_(std::move(path)), folder_(std::move(folder)) {}

PreparedAudio PreparedAudio::inPlace(std::filesystem::path media) {
    return PreparedAudio(std::move(media), nullptr);
}

// The folder is made here rather than the file by a converter, so that an unwritable temporary
// folder is named as such.
PreparedAudio PreparedAudio::newTemporaryFile() {
    std::unique_ptr<platform::TemporaryFolder> folder;
    try {
        folder = std::make_unique<platform::TemporaryFolder>("quillery-align-");
    } catch (const std::runtime_error& error) {
        throw AlignError(error.what());
    }
    auto file = folder->path() / (folder->path().filename().string() + ".wav");
    return PreparedAudio(std::move(file), std::move(folder));
}

PreparedAudio wav16(const std::filesystem::path& media) {
    // The decoders' own warnings (on a damaged MP3, say) are not the program's to print.
    platform::audio::DecoderMessagesSilenced quiet;
    checkReadable(media);
    const auto format = platform::audio::probe(media);
    checkSampleRate(media, format);
    if (usableInPlace(format)) {
        return PreparedAudio::inPlace(media);
    }
    auto output = PreparedAudio::newTemporaryFile();
    if (platform::audio::convertToWav16(media, output.path()) ||
        convertWithFfmpeg(media, output.path())) {
        return output;
    }
    throw AlignError("could not decode " + media.string());
}

std::vector<float> read(const std::filesystem::path& file) {
    try {
        return platform::audio::readFirstChannel(file);
    } catch (const std::bad_alloc&) {
        throw AlignError("could not allocate an audio buffer");
    }
}

std::vector<float> decode(const std::filesystem::path& media) {
    const auto prepared = wav16(media);
    return read(prepared.path());
}

}  // namespace quillery::AudioPreparation
