#include <algorithm>

#include "platform/model/acoustic_model.h"

namespace platform::model {
namespace {

// The model's matrix products are small (one window of at most 32 s): past four threads they
// gain nothing on an idle machine and lose on a busy one (ten minutes of audio: 3.8 s on one
// thread, 3.1 s on four, 5.2 s on six and 11.3 s on fifteen while the other cores were busy).
constexpr unsigned kMostModelThreads = 4;

}  // namespace

ModelThreads modelThreadsFor(unsigned threads) {
    return {std::clamp(threads, 1U, kMostModelThreads), 1};
}

}  // namespace platform::model
