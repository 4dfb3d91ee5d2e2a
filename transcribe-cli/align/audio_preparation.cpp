#include <unistd.h>

#include "foundation/files.h"
#include "foundation/uuid.h"
#include "platform/audio/audio_file.h"
#include "platform/process/run_process.h"
#include "transcribe-cli/align/aligner.h"

namespace quillery {
namespace {

// Converters tried, in order, after the platform's own; each only when executable.
const char* const kFfmpegCandidates[] = {"/opt/homebrew/bin/ffmpeg", "/usr/local/bin/ffmpeg",
                                         "/usr/bin/ffmpeg"};

bool usableInPlace(const std::filesystem::path& media) {
    auto format = platform::audio::probe(media);
    return format && format->sampleRate == 16000.0 && format->channels == 1 &&
           format->isWav16BitPCM;
}

std::filesystem::path temporaryWavPath() {
    return foundation::temporaryDirectory() /
           std::string("quillery-align-").append(foundation::makeUUID()).append(".wav");
}

}  // namespace

int Aligner::run(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    platform::ProcessOptions silent;
    silent.captureOutput = false;
    return platform::runProcess(program, arguments, silent).status;
}

PreparedAudio Aligner::wav16(const std::filesystem::path& media) {
    if (usableInPlace(media)) {
        return {media, false};
    }
    const auto output = temporaryWavPath();
    if (platform::audio::convertToWav16(media, output)) {
        return {output, true};
    }
    for (const char* ffmpeg : kFfmpegCandidates) {
        if (::access(ffmpeg, X_OK) != 0) {
            continue;
        }
        // "file:" keeps ffmpeg from reading a path such as "concat:a|b" or "http://..." as a
        // protocol; the file itself is the same.
        if (run(ffmpeg, {"-loglevel", "error", "-y", "-i", "file:" + media.string(), "-vn", "-ac",
                         "1", "-ar", "16000", output.string()}) == 0) {
            return {output, true};
        }
    }
    foundation::removeQuietly(output);
    throw AlignError("could not decode " + media.string());
}

std::vector<float> Aligner::read(const std::filesystem::path& file) {
    try {
        return platform::audio::readFirstChannel(file);
    } catch (const std::bad_alloc&) {
        throw AlignError("could not allocate an audio buffer");
    }
}

std::vector<float> Aligner::decode(const std::filesystem::path& media) {
    const auto prepared = wav16(media);
    try {
        auto samples = read(prepared.url);
        if (prepared.temporary) {
            foundation::removeQuietly(prepared.url);
        }
        return samples;
    } catch (...) {
        if (prepared.temporary) {
            foundation::removeQuietly(prepared.url);
        }
        throw;
    }
}

}  // namespace quillery
