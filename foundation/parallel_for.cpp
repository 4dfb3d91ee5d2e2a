/*
 * Keeps one exception for several failing threads: the first to take the mutex wins, later ones
 * are dropped, and rethrow throws after releasing it.
 */
#include "foundation/parallel_for.h"

namespace foundation {

void FirstFailure::keep(std::exception_ptr failure) {
    MutexLock lock(mutex_);
    if (!failure_) {
        failure_ = std::move(failure);
    }
}

void FirstFailure::rethrow() {
    std::exception_ptr failure;
    {
        MutexLock lock(mutex_);
        failure = failure_;
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace foundation
