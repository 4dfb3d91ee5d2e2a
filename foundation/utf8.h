#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace foundation {

// The bytes as UTF-8 text, every invalid sequence (such as a character cut in two) replaced by
// U+FFFD, so that the text around it stays searchable.
std::string decodeUTF8Lossy(const std::string& bytes);

// The text without white space and line breaks at either end.
std::string trimmed(std::string_view text);

// How much of one value from outside (a peer's field, a file's name) a log line carries.
inline constexpr std::size_t kMaxLoggedValueBytes = 256;

// `value` fit to stand in one log line without forging another or drowning it: the ASCII controls,
// the C1 controls, the line and paragraph separators and the direction overrides written as
// escapes (\n, \t, \x1b, \u2028), as are the bytes of invalid sequences and the backslash itself;
// past `maxBytes` it is cut at a whole character and ends in "…" and the value's full size.
std::string loggable(std::string_view value, std::size_t maxBytes = kMaxLoggedValueBytes);

}  // namespace foundation
