/*
 * Passes results that are delivered in arbitrary order to a reader in index order. Every method
 * works under one mutex; writers wake the reader, which waits only for the slot at `next_`.
 * `expect` has to size the slots before `deliver` indexes them.
 */
#include "platform/speech/ordered_results.h"

#include <stdexcept>

namespace platform::speech {

void OrderedResults::expect(size_t count) {
    foundation::MutexLock lock(mutex_);
    slots_.resize(count);
    done_.assign(count, false);
}

void OrderedResults::deliver(size_t index, std::optional<Result> result) {
    foundation::MutexLock lock(mutex_);
    slots_[index] = std::move(result);
    done_[index] = true;
    changed_.notifyAll();
}

void OrderedResults::fail(const std::string& error) {
    foundation::MutexLock lock(mutex_);
    error_ = error;
    changed_.notifyAll();
}

void OrderedResults::finish() {
    foundation::MutexLock lock(mutex_);
    finished_ = true;
    changed_.notifyAll();
}

bool OrderedResults::readyForReader() const {
    return error_ || (next_ < done_.size() && done_[next_]) || (finished_ && next_ >= done_.size());
}

std::optional<Result> OrderedResults::next() {
    foundation::MutexLock lock(mutex_);
    for (;;) {
        while (!readyForReader()) {
            changed_.wait(mutex_);
        }
        // Tested before the slots, so a failure overtakes results that are already delivered but
        // unread.
        if (error_) {
            throw std::runtime_error(*error_);
        }
        if (next_ >= done_.size()) {
            return std::nullopt;
        }
        auto result = std::move(slots_[next_++]);
        // An index delivered without a result is skipped: with slots {nothing, B}, one call
        // returns B.
        if (result) {
            return result;
        }
    }
}

}  // namespace platform::speech
