#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "foundation/mutex.h"
#include "platform/speech/speech_engine.h"

namespace platform::speech {

// Results handed from the threads that recognise a recording's utterances to the reader, in
// audio order whatever order they are delivered in. An utterance without words delivers nothing
// and is skipped.
class OrderedResults final : public ResultSequence {
  public:
    // Makes room for `count` utterances' results.
    void expect(size_t count) EXCLUDES(mutex_);
    void deliver(size_t index, std::optional<Result> result) EXCLUDES(mutex_);
    // An utterance's several results, in order.
    void deliver(size_t index, std::vector<Result> results) EXCLUDES(mutex_);
    // The reader's next call throws `error`.
    void fail(const std::string& error) EXCLUDES(mutex_);
    // No more results are expected than those delivered.
    void finish() EXCLUDES(mutex_);

    std::optional<Result> next() override EXCLUDES(mutex_);

  private:
    bool readyForReader() const REQUIRES(mutex_);

    foundation::Mutex mutex_;
    foundation::ConditionVariable changed_;
    std::vector<std::vector<Result>> slots_ GUARDED_BY(mutex_);
    std::vector<bool> done_ GUARDED_BY(mutex_);
    size_t next_ GUARDED_BY(mutex_) = 0;   // the slot the reader is at
    size_t taken_ GUARDED_BY(mutex_) = 0;  // the results of that slot already read
    bool finished_ GUARDED_BY(mutex_) = false;
    std::optional<std::string> error_ GUARDED_BY(mutex_);
};

}  // namespace platform::speech
