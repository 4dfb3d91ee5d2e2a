/*
 * Keeps the newest kCapacity bytes of the child's error output, dropping the oldest first, with
 * each access to buffer_ going through queue_.
 */
#include "helper-app/Sources/server/stderr_tail.h"

#include "foundation/utf8.h"

namespace quillery::helper {

void StderrTail::append(std::string bytes) {
    queue_.async([this, bytes = std::move(bytes)] {
        buffer_ += bytes;
        if (buffer_.size() > kCapacity) {
            buffer_.erase(0, buffer_.size() - kCapacity);
        }
    });
}

std::string StderrTail::snapshot() {
    std::string text;
    // Decoding is lossy because the trim in append may cut a multi-byte character.
    queue_.sync([&] { text = foundation::decodeUTF8Lossy(buffer_); });
    return text;
}

void StderrTail::clear() {
    queue_.sync([&] { buffer_.clear(); });
}

}  // namespace quillery::helper
