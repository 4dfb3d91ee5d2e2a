/*
 * Threads fill numbered slots while a reader walks them from the first, sleeping until the slot it
 * is at has been delivered. expect must set the number of slots before any delivery, because
 * deliver writes into a slot that already exists.
 */
#include "speech/common/ordered_results.h"

#include <stdexcept>

namespace platform::speech {

void OrderedResults::expect(size_t count) {
    foundation::MutexLock lock(mutex_);
    slots_.resize(count);
    done_.assign(count, false);
}

void OrderedResults::deliver(size_t index, std::optional<Result> result) {
    std::vector<Result> results;
    if (result) {
        results.push_back(std::move(*result));
    }
    deliver(index, std::move(results));
}

void OrderedResults::deliver(size_t index, std::vector<Result> results) {
    foundation::MutexLock lock(mutex_);
    slots_[index] = std::move(results);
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

// If slot 1 arrives first, the reader wakes but goes on waiting for slot 0. Past the last slot,
// only finish or fail releases it.
bool OrderedResults::readyForReader() const {
    return error_ || (next_ < done_.size() && done_[next_]) || (finished_ && next_ >= done_.size());
}

std::optional<Result> OrderedResults::next() {
    foundation::MutexLock lock(mutex_);
    for (;;) {
        while (!readyForReader()) {
            changed_.wait(mutex_);
        }
        // Tested before the slots, so a failure overtakes results not yet read; error_ stays set
        // and later calls throw too.
        if (error_) {
            throw std::runtime_error(*error_);
        }
        if (next_ >= done_.size()) {
            return std::nullopt;
        }
        auto& slot = slots_[next_];
        if (taken_ < slot.size()) {
            return std::move(slot[taken_++]);
        }
        slot.clear();
        ++next_;
        taken_ = 0;
    }
}

}  // namespace platform::speech
