#pragma once

#include <string>
#include <string_view>

namespace foundation {

// The bytes as UTF-8 text, every invalid sequence (such as a character cut in two) replaced by
// U+FFFD, so that the text around it stays searchable.
std::string decodeUTF8Lossy(const std::string& bytes);

// The text without white space and line breaks at either end.
std::string trimmed(std::string_view text);

}  // namespace foundation
