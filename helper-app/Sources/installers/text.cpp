#include "helper-app/Sources/installers/text.h"

#include "foundation/files.h"

namespace quillery::helper::installers {

bool isUTF8(const std::string& bytes) {
    return foundation::decodeUTF8Lossy(bytes) == bytes;
}

std::optional<std::string> readUTF8(const std::filesystem::path& file) {
    try {
        auto text = foundation::readFile(file);
        if (isUTF8(text)) {
            return text;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::optional<std::string> between(const std::string& text, std::string_view open,
                                   std::string_view close) {
    const auto start = text.find(open);
    if (start == std::string::npos) {
        return std::nullopt;
    }
    const auto from = start + open.size();
    const auto end = text.find(close, from);
    if (end == std::string::npos) {
        return std::nullopt;
    }
    return text.substr(from, end - from);
}

}  // namespace quillery::helper::installers
