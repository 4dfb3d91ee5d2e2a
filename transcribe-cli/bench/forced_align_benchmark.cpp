// Forced alignment of a 32-second window: 1600 frames, 29 classes, 500 targets (1001 states).
// Reports cells per second (frames x states / time) for the vector and the scalar recurrence and
// the ratio between them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>

#include "transcribe-cli/ctc/ctc.h"

namespace CTC = quillery::CTC;

namespace {

constexpr int kFrames = 1600;
constexpr int kTargets = 500;

struct Window {
    std::vector<float> logProbs;
    std::vector<int> targets;
};

// Built once, on the first call, and shared by both benchmarks, so the two recurrences align the
// same input. The fixed seed repeats it from run to run.
const Window& window() {
    static const Window w = [] {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> score(-12.0f, 0.0f);
        Window made;
        made.logProbs.resize(static_cast<size_t>(kFrames) * CTC::labelCount);
        for (auto& value : made.logProbs) {
            value = score(random);
        }
        for (int k = 0; k < kTargets; ++k) {
            // Every sixth target (k = 5, 11, 17 and so on) is a separator. The others are 2 +
            // 0..26, labels 2 to 28, which stay inside the 29 classes.
            made.targets.push_back(k % 6 == 5 ? CTC::separator
                                              : 2 + static_cast<int>(random() % 27));
        }
        return made;
    }();
    return w;
}

// The function is a template argument, so both variants are timed by the same loop.
template <auto Align>
void alignWindow(benchmark::State& state) {
    const auto& w = window();
    for (auto _ : state) {
        auto path = Align(w.logProbs, kFrames, CTC::labelCount, w.targets);
        benchmark::DoNotOptimize(path);
    }
    // 500 targets give 2 x 500 + 1 = 1001 states, so one iteration covers 1600 x 1001 = 1,601,600
    // cells. The counter below scales that by the iterations and divides by the time.
    const double cells = double(kFrames) * (2 * kTargets + 1);
    state.counters["cells/s"] =
        benchmark::Counter(cells, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(alignWindow<CTC::forcedAlign>)->Name("forcedAlign/vector")->Unit(benchmark::kMicrosecond);
BENCHMARK(alignWindow<CTC::forcedAlignScalar>)
    ->Name("forcedAlign/scalar")
    ->Unit(benchmark::kMicrosecond);

// Keeps each run's time so the ratio can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            // The adjusted time is in the benchmark's own unit, microseconds for both here. The
            // ratio is right only while the two are registered with the same unit. A later run of
            // the same name replaces the earlier one.
            seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void printRatio() const {
        auto vector = seconds_.find("forcedAlign/vector");
        auto scalar = seconds_.find("forcedAlign/scalar");
        // A filter on the command line can leave either benchmark out, and then no ratio is
        // printed.
        if (vector != seconds_.end() && scalar != seconds_.end() && vector->second > 0) {
            std::printf("vector speed-up over scalar: %.2fx\n", scalar->second / vector->second);
        }
    }

  private:
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio();
    benchmark::Shutdown();
    return 0;
}
