#pragma once

#include <string>

#include "platform/mainqueue/serial_queue.h"

namespace quillery::helper {

// The last 4096 bytes of the server's standard error, kept on a serial queue of their own.
class StderrTail {
  public:
    static constexpr size_t kCapacity = 4096;

    void append(std::string bytes);  // asynchronous
    std::string snapshot();          // waits for every earlier append; UTF-8, lossy
    void clear();                    // waits for every earlier append

  private:
    platform::SerialQueue queue_;
    std::string buffer_;
};

}  // namespace quillery::helper
