#pragma once

#include <string>

namespace foundation {

// A fresh random (version 4) UUID in its canonical upper-case text form.
std::string makeUUID();

}  // namespace foundation
