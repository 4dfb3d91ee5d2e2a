/*
 * Keeps the first exception that several threads hand in, drops later ones, and rethrows it once
 * the mutex has been released.
 */
#include "platform/speech/parallel_for.h"

namespace platform::speech {

void FirstFailure::keep(std::exception_ptr failure) {
    foundation::MutexLock lock(mutex_);
    if (!failure_) {
        failure_ = std::move(failure);
    }
}

void FirstFailure::rethrow() {
    std::exception_ptr failure;
    {
        foundation::MutexLock lock(mutex_);
        failure = failure_;
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace platform::speech
