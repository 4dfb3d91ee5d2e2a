#pragma once

#include <cstddef>
#include <vector>

#include "foundation/worker_pool.h"
#include "speech/whisper/log_mel.h"
#include "speech/whisper/whisper_model.h"

namespace speech::whisper {

// The encoder's output over one window: row-major [positions][width].
struct AudioFeatures {
    std::size_t positions = 0;
    std::size_t width = 0;
    std::vector<float> values;
};

// The encoder over one window of the model's mel bands and twice its audio context in frames
// (logMelWindow's), on the pool's threads. Throws std::invalid_argument for a spectrogram of
// another size.
AudioFeatures encode(const WhisperModel& model, const LogMelSpectrogram& window,
                     foundation::WorkerPool& pool);

}  // namespace speech::whisper
