// The front end over one 30 s model window (3,000 frames) on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "speech/whisper/log_mel.h"

namespace {

namespace whisper = speech::whisper;

// The input is a sweep, made before the timed loop. Its phase is 200t + 100t² turns, so the pitch
// at time t is 200 + 200t Hz: 200 Hz at the start and 6,200 Hz after 30 s.
void logMelWindow(benchmark::State& state) {
    std::vector<float> samples(whisper::kWindowSamples);
    for (std::size_t n = 0; n < samples.size(); ++n) {
        const double t = static_cast<double>(n) / whisper::kSampleRate;
        samples[n] =
            static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * (200.0 + 100.0 * t) * t));
    }
    for (auto _ : state) {
        whisper::LogMelSpectrogram mel = whisper::logMelWindow(samples);
        // Marks the result as used, so that the compiler cannot drop the work.
        benchmark::DoNotOptimize(mel.values.data());
    }
    state.counters["frames"] = whisper::kWindowFrames;
}
BENCHMARK(logMelWindow)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
