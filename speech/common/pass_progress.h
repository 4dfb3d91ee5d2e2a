#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

namespace speech {

// The share of a recording's recognition done, over all its passes, each pass weighed by its
// usual cost and advanced by the samples it has decoded; reported after every step. A pass is
// started while no thread advances it; `advance` may be called from any thread.
class PassProgress {
  public:
    explicit PassProgress(std::function<void(double)> observer);
    // A pass that covers [from, to] of the whole and decodes `samples` samples.
    void startPass(double from, double to, size_t samples);
    void advance(size_t samples);

  private:
    void report(double fraction) const;

    std::function<void(double)> observer_;
    size_t total_ = 1;
    double from_ = 0, to_ = 1;
    std::atomic<size_t> done_{0};
};

}  // namespace speech
