/*
 * Serves sample counts and reads from one open audio reader, turning a failed allocation into an
 * AlignError with a readable message.
 */
#include "transcribe-cli/pipeline/prepared_recording.h"

#include <new>

#include "transcribe-cli/align/align_error.h"

namespace quillery {

// The prepared file is mono, so one frame is one sample.
size_t PreparedRecording::sampleCount() const {
    return static_cast<size_t>(reader_.frames());
}

std::vector<int16_t> PreparedRecording::samples(size_t begin, size_t count) const {
    try {
        return reader_.pcm16(static_cast<int64_t>(begin), static_cast<int64_t>(count));
    } catch (const std::bad_alloc&) {
        throw AlignError("could not allocate an audio buffer");
    }
}

std::vector<float> PreparedRecording::floats() const {
    try {
        return reader_.floats(0, reader_.frames());
    } catch (const std::bad_alloc&) {
        throw AlignError("could not allocate an audio buffer");
    }
}

}  // namespace quillery
