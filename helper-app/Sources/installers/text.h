#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/utf8.h"

// Reading the versions out of the payloads' text files.
namespace quillery::helper::installers {

using foundation::trimmed;
bool isUTF8(const std::string& bytes);
// The text of `file` when it is a regular file of at most `maxBytes` and UTF-8. Never waits: a
// FIFO or a device in the file's place is nothing.
std::optional<std::string> readUTF8(const std::filesystem::path& file, std::size_t maxBytes);
// The text between the first `open` and the next `close` after it.
std::optional<std::string> between(const std::string& text, std::string_view open,
                                   std::string_view close);

}  // namespace quillery::helper::installers
