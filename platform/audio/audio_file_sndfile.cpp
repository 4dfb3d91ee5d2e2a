/*
 * Reads audio through libsndfile and converts it to a mono 16-bit WAV at kSampleRate with soxr.
 * AudioFileReader keeps one file open and returns ranges of its first channel at the file's own
 * rate, while the conversion averages all channels and then resamples. Both decode in chunks of at
 * most kChunkFrames frames, so the decoding buffer does not grow with the recording. The
 * conversion has to end with a flush, because soxr holds samples back between chunks. Separately,
 * standard error can be pointed at /dev/null for the lifetime of an object.
 */
#include <fcntl.h>
#include <sndfile.h>
#include <soxr.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/audio/audio_file.h"
#include "platform/audio/samples.h"

namespace platform::audio {
namespace {

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

SndfileHandle openForReading(const std::filesystem::path& file, SF_INFO& info) {
    // libsndfile wants `format` to be zero when opening for reading, so whatever the caller's
    // struct held is cleared first.
    info = {};
    return SndfileHandle(sf_open(file.c_str(), SFM_READ, &info));
}

struct SoxrDeleter {
    void operator()(soxr_t resampler) const { soxr_delete(resampler); }
};

constexpr sf_count_t kChunkFrames = 65536;

// Averages the interleaved channels of `frames` frames into `mono`.
void mixDown(const std::vector<float>& interleaved, int channels, sf_count_t frames,
             std::vector<float>& mono) {
    // Sizes `mono` to exactly this chunk, so a short last chunk carries over no samples from the
    // one before.
    mono.assign(static_cast<size_t>(frames), 0.0f);
    for (sf_count_t frame = 0; frame < frames; ++frame) {
        float sum = 0;
        for (int channel = 0; channel < channels; ++channel) {
            sum += interleaved[static_cast<size_t>(frame * channels + channel)];
        }
        mono[static_cast<size_t>(frame)] = sum / static_cast<float>(channels);
    }
}

class Resampler {
  public:
    explicit Resampler(double inputRate) {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        resampler_.reset(soxr_create(inputRate, kSampleRate, 1, &error, &io, &quality, nullptr));
        ratio_ = kSampleRate / inputRate;
    }
    bool valid() const { return resampler_ != nullptr; }

    // Resamples a chunk (or, with an empty chunk, flushes what is left) and writes it out.
    bool process(const std::vector<float>& input, SNDFILE* output, bool last) {
        // Room for one pass: a full chunk at 48000 Hz has a ratio of 1/3, so 21845 + 1024 samples.
        // The loop goes round again for output that does not fit.
        std::vector<float> resampled(static_cast<size_t>(input.size() * ratio_) + 1024);
        size_t consumed = 0;
        for (;;) {
            size_t produced = 0;
            const float* in = input.data() + consumed;
            size_t available = input.size() - consumed;
            size_t used = 0;
            // A null input tells soxr that no more will come; each call then hands out held-back
            // samples until one produces none. Before that, the loop ends once the chunk is used
            // up, even if soxr still holds output.
            if (soxr_process(resampler_.get(), last ? nullptr : in, available, &used,
                             resampled.data(), resampled.size(), &produced) != nullptr) {
                return false;
            }
            consumed += used;
            if (produced > 0 &&
                sf_writef_float(output, resampled.data(), static_cast<sf_count_t>(produced)) !=
                    static_cast<sf_count_t>(produced)) {
                return false;
            }
            if ((last && produced == 0) || (!last && consumed >= input.size())) {
                return true;
            }
        }
    }

  private:
    std::unique_ptr<soxr, SoxrDeleter> resampler_;
    double ratio_ = 1;
};

// The frames [first, first + count) of the first channel (fewer at the end of the file), read as
// `Sample`s by `read`, one of libsndfile's readers.
template <typename Sample, typename Read>
std::vector<Sample> readFrames(SNDFILE* handle, const SF_INFO& info, const std::string& name,
                               int64_t first, int64_t count, Read read) {
    first = std::clamp<int64_t>(first, 0, info.frames);
    // `first` is already in range, so the frames left cannot be negative: in a file of 100 frames,
    // first 90 and count 50 give 10.
    count = std::clamp<int64_t>(count, 0, info.frames - first);
    if (sf_seek(handle, first, SEEK_SET) < 0) {
        throw std::runtime_error("could not read " + name + ": " + sf_strerror(handle));
    }
    const int channels = info.channels;
    std::vector<Sample> samples;
    samples.reserve(static_cast<size_t>(count));
    std::vector<Sample> chunk(static_cast<size_t>(kChunkFrames * channels));
    for (sf_count_t left = count; left > 0;) {
        const sf_count_t got = read(handle, chunk.data(), std::min(kChunkFrames, left));
        if (got <= 0) {
            break;
        }
        for (sf_count_t frame = 0; frame < got; ++frame) {
            samples.push_back(chunk[static_cast<size_t>(frame * channels)]);
        }
        left -= got;
    }
    // The loop stops both at the end of the file and on a decoding error; only the error throws,
    // the end just gives fewer samples.
    if (sf_error(handle) != SF_ERR_NO_ERROR) {
        throw std::runtime_error("could not read " + name + ": " + sf_strerror(handle));
    }
    return samples;
}

}  // namespace

std::optional<AudioFormat> probe(const std::filesystem::path& file) {
    SF_INFO info;
    auto handle = openForReading(file, info);
    if (!handle) {
        return std::nullopt;
    }
    AudioFormat format;
    format.sampleRate = info.samplerate;
    format.channels = info.channels;
    format.frames = info.frames;
    format.isWav16BitPCM = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV &&
                           (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
    return format;
}

struct AudioFileReader::Handle {
    SndfileHandle file;
    SF_INFO info{};
};

AudioFileReader::AudioFileReader(const std::filesystem::path& file)
    : name_(file.string()), handle_(std::make_unique<Handle>()) {
    handle_->file = openForReading(file, handle_->info);
    if (!handle_->file) {
        // There is no handle to ask after a failed open, so null asks libsndfile for its last open
        // error.
        throw std::runtime_error("could not open " + name_ + ": " + sf_strerror(nullptr));
    }
}

// Defaulted here, where Handle is complete, because the unique_ptr needs its definition to destroy
// it.
AudioFileReader::~AudioFileReader() = default;

int64_t AudioFileReader::frames() const {
    return handle_->info.frames;
}

std::vector<float> AudioFileReader::floats(int64_t first, int64_t count) const {
    // The seek and the reads after it share the file's one position, so the lock must cover both.
    foundation::MutexLock lock(mutex_);
    return readFrames<float>(handle_->file.get(), handle_->info, name_, first, count,
                             sf_readf_float);
}

std::vector<int16_t> AudioFileReader::pcm16(int64_t first, int64_t count) const {
    foundation::MutexLock lock(mutex_);
    return readFrames<int16_t>(handle_->file.get(), handle_->info, name_, first, count,
                               sf_readf_short);
}

std::vector<float> readFirstChannel(const std::filesystem::path& file) {
    const AudioFileReader reader(file);
    return reader.floats(0, reader.frames());
}

bool convertToWav16(const std::filesystem::path& input, const std::filesystem::path& output) {
    SF_INFO inInfo;
    auto in = openForReading(input, inInfo);
    // A channel or rate count of zero would end up as a divisor in mixDown or Resampler.
    if (!in || inInfo.channels < 1 || inInfo.samplerate < 1) {
        return false;
    }
    SF_INFO outInfo{};
    outInfo.samplerate = kSampleRate;
    outInfo.channels = 1;
    outInfo.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // Opened only once the input has passed, since opening for writing empties an existing file.
    SndfileHandle out(sf_open(output.c_str(), SFM_WRITE, &outInfo));
    if (!out) {
        return false;
    }
    // Averaging and resampling work in floats, and resampling can overshoot full scale; clipping
    // keeps such peaks at the 16-bit limits instead of letting them wrap round.
    sf_command(out.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    Resampler resampler(inInfo.samplerate);
    if (!resampler.valid()) {
        return false;
    }
    std::vector<float> interleaved(static_cast<size_t>(kChunkFrames * inInfo.channels));
    std::vector<float> mono;
    for (;;) {
        const sf_count_t frames = sf_readf_float(in.get(), interleaved.data(), kChunkFrames);
        if (frames <= 0) {
            break;
        }
        mixDown(interleaved, inInfo.channels, frames, mono);
        if (!resampler.process(mono, out.get(), false)) {
            return false;
        }
    }
    // The loop also ends on a read error, in which case the flush is skipped and the conversion
    // fails.
    return sf_error(in.get()) == SF_ERR_NO_ERROR && resampler.process({}, out.get(), true);
}

DecoderMessagesSilenced::DecoderMessagesSilenced() {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) {
        return;
    }
    // The copy is numbered 3 or higher, clear of the standard streams, and is made before standard
    // error is replaced. Without a copy there would be nothing to restore, so standard error is
    // then left alone.
    savedStandardError_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (savedStandardError_ >= 0) {
        ::dup2(null, STDERR_FILENO);
    }
    ::close(null);
}

DecoderMessagesSilenced::~DecoderMessagesSilenced() {
    if (savedStandardError_ >= 0) {
        ::dup2(savedStandardError_, STDERR_FILENO);
        ::close(savedStandardError_);
    }
}

}  // namespace platform::audio
