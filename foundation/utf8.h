#pragma once

#include <string>

namespace foundation {

// The bytes as UTF-8 text, every invalid sequence (such as a character cut in two) replaced by
// U+FFFD, so that the text around it stays searchable.
std::string decodeUTF8Lossy(const std::string& bytes);

}  // namespace foundation
