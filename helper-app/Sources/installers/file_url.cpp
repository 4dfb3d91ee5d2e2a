/*
 * Builds a file URL byte by byte, keeping unreserved characters and slashes and escaping the rest.
 */
#include "helper-app/Sources/installers/file_url.h"

#include <cstdio>
#include <string_view>

namespace quillery::helper::installers {

std::string fileURL(const std::filesystem::path& path) {
    std::string url = "file://";
    // Unsigned, so bytes above 127 do not turn negative: a UTF-8 é becomes %C3%A9.
    for (unsigned char c : path.string()) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') ||
                           std::string_view("/-._~").find(c) != std::string_view::npos;
        if (plain) {
            url += static_cast<char>(c);
        } else {
            // Room for the percent sign, two hex digits and the terminating null.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            url += escaped;
        }
    }
    return url;
}

}  // namespace quillery::helper::installers
