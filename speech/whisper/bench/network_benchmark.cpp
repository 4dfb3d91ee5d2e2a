// The Whisper network on the base model named by QUILLERY_WHISPER_BASE (a model folder; nothing
// runs when it is unset): the encoder over one 30 s window, a decoding session's set-up over it,
// the decoder per token alone and in a beam of 5, and the output projection alone, at 1 and 2
// threads (the argument).
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <numbers>
#include <vector>

#include "foundation/worker_pool.h"
#include "platform/process/current_process.h"
#include "speech/whisper/decoder.h"
#include "speech/whisper/encoder.h"
#include "speech/whisper/log_mel.h"
#include "speech/whisper/tensor_ops.h"
#include "speech/whisper/whisper_model.h"

namespace {

namespace whisper = speech::whisper;

// Decoding restarts from the prompt after this many tokens, near a window's typical length.
constexpr std::size_t kTokensPerWindow = 100;
// Hypotheses advanced in each iteration of decoderBeamStep.
constexpr int kBeam = 5;

// What the benchmarks share: loaded() fills it once, and they read it through a const reference.
struct Loaded {
    std::shared_ptr<const whisper::WhisperModel> model;
    whisper::LogMelSpectrogram window;
    std::shared_ptr<const whisper::AudioFeatures> audio;
};

// A pool of `threads` threads, kept for the process.
foundation::WorkerPool& onePool(std::size_t threads) {
    // The map has no lock of its own: the benchmarks ask for their pools before their timed loops,
    // not from pool threads.
    static std::map<std::size_t, std::unique_ptr<foundation::WorkerPool>> pools;
    auto& pool = pools[threads];
    // Indexing the map leaves an empty pointer for a new thread count, so the pool is made on the
    // first request and found on later ones.
    if (!pool) {
        pool = std::make_unique<foundation::WorkerPool>(threads);
    }
    return *pool;
}

const Loaded& loaded() {
    // The static is initialised by the first caller. Benchmarks call this before their timed
    // loops, so loading and encoding are not measured.
    static const Loaded instance = [] {
        Loaded result;
        const auto folder = platform::environmentVariable("QUILLERY_WHISPER_BASE");
        // The variable must be set when this runs. main() sees to that by registering the
        // benchmarks that come here only when it is.
        result.model = whisper::WhisperModel::load(std::filesystem::path(*folder) / "model.bin");
        std::vector<float> samples(whisper::kWindowSamples);
        for (std::size_t n = 0; n < samples.size(); ++n) {
            const double t = static_cast<double>(n) / whisper::kSampleRate;
            // A tone of wavering pitch stands in for speech, so no audio file is needed.
            samples[n] = static_cast<float>(
                0.3 * std::sin(2.0 * std::numbers::pi * (200.0 + 100.0 * std::sin(t)) * t));
        }
        result.window = whisper::logMelWindow(samples);
        // Encoded on one thread whatever the benchmark's argument, as this is preparation; the
        // sessions then share the features.
        result.audio = std::make_shared<const whisper::AudioFeatures>(
            whisper::encode(*result.model, result.window, onePool(1)));
        return result;
    }();
    return instance;
}

std::vector<int> prompt() {
    return {50258, 50259, 50359, 50363};  // start, English, transcribe, no timestamps
}

void encoderWindow(benchmark::State& state) {
    foundation::WorkerPool& pool = onePool(static_cast<std::size_t>(state.range(0)));
    const Loaded& data = loaded();
    for (auto _ : state) {
        // The features are freed at the end of each pass, so their allocation and release are part
        // of the time.
        whisper::AudioFeatures features = whisper::encode(*data.model, data.window, pool);
        benchmark::DoNotOptimize(features.values.data());
    }
}

// What a window costs before its first token: the audio's keys and values of every layer.
void decoderSession(benchmark::State& state) {
    foundation::WorkerPool& pool = onePool(static_cast<std::size_t>(state.range(0)));
    const Loaded& data = loaded();
    for (auto _ : state) {
        whisper::DecoderSession session(data.model, data.audio, pool);
        benchmark::DoNotOptimize(&session);
    }
}

void decoderToken(benchmark::State& state) {
    foundation::WorkerPool& pool = onePool(static_cast<std::size_t>(state.range(0)));
    const Loaded& data = loaded();
    whisper::DecoderSession start(data.model, data.audio, pool);
    // The prompt is fed once, outside the timing; copies of this session restart from it without
    // running it again.
    start.advance(prompt());
    whisper::DecoderSession session = start;
    int token = 440;
    for (auto _ : state) {
        // Each token attends to all those before it, so its cost grows with the length. The
        // session starts at the prompt's 4 tokens and restarts at 100, so a round times 96 tokens,
        // at lengths 4 to 99.
        if (session.length() >= kTokensPerWindow) {
            // Copying the session back copies its caches, which is kept out of the time per token.
            state.PauseTiming();
            session = start;
            state.ResumeTiming();
        }
        std::vector<float> logits = session.advance(std::span(&token, 1));
        benchmark::DoNotOptimize(logits.data());
        // Varies the token with the length, 267 after the first step and at most 362, instead of
        // using the logits to choose one.
        token = 262 + static_cast<int>(session.length());
    }
}

void decoderBeamStep(benchmark::State& state) {
    foundation::WorkerPool& pool = onePool(static_cast<std::size_t>(state.range(0)));
    const Loaded& data = loaded();
    whisper::DecoderSession start(data.model, data.audio, pool);
    start.advance(prompt());
    // Five copies of one session: each has its own token caches, while the audio's keys and values
    // are shared.
    std::vector<whisper::DecoderSession> beam(kBeam, start);
    for (auto _ : state) {
        // The sessions advance in step, so the first one's length holds for all.
        if (beam.front().length() >= kTokensPerWindow) {
            state.PauseTiming();
            std::fill(beam.begin(), beam.end(), start);
            state.ResumeTiming();
        }
        // Read before the inner loop, since the first session's length grows within it.
        const int length = static_cast<int>(beam.front().length());
        for (int i = 0; i < kBeam; ++i) {
            // Gives each hypothesis its own token: 266 to 270 at length 4. An iteration's time
            // covers all five, one after another.
            const int token = 262 + i + length;
            std::vector<float> logits =
                beam[static_cast<std::size_t>(i)].advance(std::span(&token, 1));
            benchmark::DoNotOptimize(logits.data());
        }
    }
}

void outputProjection(benchmark::State& state) {
    foundation::WorkerPool& pool = onePool(static_cast<std::size_t>(state.range(0)));
    const Loaded& data = loaded();
    const whisper::ModelDimensions& d = data.model->dimensions();
    // One row of the decoder's width, as advance() projects for its last token; its values are
    // arbitrary.
    const std::vector<float> row(d.width, 0.01F);
    for (auto _ : state) {
        std::vector<float> logits = whisper::apply(pool, data.model->decoder().embedding, row, 1);
        benchmark::DoNotOptimize(logits.data());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Takes the library's own flags out of argv before anything is run.
    benchmark::Initialize(&argc, argv);
    if (platform::environmentVariable("QUILLERY_WHISPER_BASE")) {
        // Registered at run time, not by macro, because the environment decides whether it exists.
        // Real time is used because the work is spread over pool threads, which the calling
        // thread's CPU time would leave out.
        benchmark::RegisterBenchmark("encoderWindow", encoderWindow)
            ->Arg(1)
            ->Arg(2)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark("decoderSession", decoderSession)
            ->Arg(1)
            ->Arg(2)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark("decoderToken", decoderToken)
            ->Arg(1)
            ->Arg(2)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark("decoderBeamStep", decoderBeamStep)
            ->Arg(1)
            ->Arg(2)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark("outputProjection", outputProjection)
            ->Arg(1)
            ->Arg(2)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
