/*
 * Owns a pipe's two descriptors, where -1 marks an end with nothing to close.
 */
#include "platform/process/pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace platform {

Pipe::Pipe() {
    if (::pipe2(ends_, O_CLOEXEC) != 0) {
        // ends_ has no initialiser, and the destructor reads it even after a failure.
        ends_[0] = ends_[1] = -1;
    }
}

Pipe::~Pipe() {
    closeRead();
    closeWrite();
}

int Pipe::releaseRead() {
    return std::exchange(ends_[0], -1);
}

int Pipe::releaseWrite() {
    return std::exchange(ends_[1], -1);
}

void Pipe::close(int& end) {
    if (end >= 0) {
        ::close(end);
    }
    // A second close, such as the destructor's, then does nothing.
    end = -1;
}

}  // namespace platform
