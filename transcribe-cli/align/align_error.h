#pragma once

#include <stdexcept>

namespace quillery {

// The failure of every alignment step; its description is what the user reads.
class AlignError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace quillery
