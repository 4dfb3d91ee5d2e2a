/*
 * Reads size-limited text files and cuts marked pieces out of them, with an empty optional for
 * input that does not fit.
 */
#include "helper-app/Sources/installers/text.h"

#include "platform/files/bounded_read.h"

namespace quillery::helper::installers {

bool isUTF8(const std::string& bytes) {
    // Lossy decoding changes malformed bytes, so only valid UTF-8 comes back unchanged.
    return foundation::decodeUTF8Lossy(bytes) == bytes;
}

std::optional<std::string> readUTF8(const std::filesystem::path& file, std::size_t maxBytes) {
    auto read = platform::readRegularFile(file, maxBytes);
    if (!read.ok() || !isUTF8(read.contents)) {
        return std::nullopt;
    }
    return std::move(read.contents);
}

std::optional<std::string> between(const std::string& text, std::string_view open,
                                   std::string_view close) {
    const auto start = text.find(open);
    if (start == std::string::npos) {
        return std::nullopt;
    }
    const auto from = start + open.size();
    // Searching from behind the opening text keeps its own last quote from matching: "v = '1.2'"
    // is cut from 5 to 8.
    const auto end = text.find(close, from);
    if (end == std::string::npos) {
        return std::nullopt;
    }
    return text.substr(from, end - from);
}

}  // namespace quillery::helper::installers
