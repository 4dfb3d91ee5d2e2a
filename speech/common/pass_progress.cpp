/*
 * Maps the samples decoded in a pass linearly onto that pass's share of the whole.
 */
#include "speech/common/pass_progress.h"

#include <algorithm>

namespace speech {

PassProgress::PassProgress(std::function<void(double)> observer) : observer_(std::move(observer)) {}

void PassProgress::startPass(double from, double to, size_t samples) {
    from_ = from;
    to_ = to;
    // At least 1, so that an empty pass does not divide by zero.
    total_ = std::max<size_t>(1, samples);
    done_ = 0;
    report(from);
}

void PassProgress::advance(size_t samples) {
    const size_t done = done_ += samples;
    // Halfway through a pass from 0.2 to 0.6 this reports 0.4; surplus samples stay at 0.6.
    report(from_ + (to_ - from_) * std::min(1.0, double(done) / double(total_)));
}

void PassProgress::report(double fraction) const {
    if (observer_) {
        observer_(fraction);
    }
}

}  // namespace speech
