/*
 * Holds the file, text and version helpers that installers build on. Marker saves a version
 * through ensureFolder and the atomic writer and loads it through readUTF8, so a missing file and
 * a malformed one both come back as nothing. isVersion splits both sides with pieces and decimal
 * and compares the numbers. replaceFolder and Marker::write throw on failure, which failureOf can
 * turn into text.
 */
#include "helper-app/Sources/installers/installer_support.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <vector>

#include "foundation/files.h"
#include "foundation/utf8.h"
#include "helper-app/Sources/bundle/helper_folders.h"
#include "platform/files/atomic_file.h"

namespace quillery::helper::installers {

namespace fs = std::filesystem;

fs::path supportFolder() {
    return HelperFolders::support();
}

void ensureFolder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    // The error code alone does not decide: if the directory exists by now, the goal is met.
    if (error && !fs::is_directory(folder)) {
        throw fs::filesystem_error("cannot create folder", folder, error);
    }
}

std::optional<std::string> Marker::read() const {
    auto text = readUTF8(path());
    if (!text) {
        return std::nullopt;
    }
    return trimmed(*text);
}

void Marker::write(const std::string& version) const {
    // The folder has to exist before the marker can be written into it.
    ensureFolder(supportFolder());
    if (!platform::writeFileAtomically(path(), version)) {
        throw std::runtime_error("could not write " + path().string() + ": " +
                                 std::generic_category().message(errno));
    }
}

std::optional<fs::path> InstallerEnvironment::payload(const fs::path& relative) const {
    const auto resources = bundle / "Resources";
    std::error_code error;
    if (!fs::is_directory(resources, error)) {
        return std::nullopt;
    }
    return resources / relative;
}

void InstallerEnvironment::step(int number) const {
    if (stepReached) {
        stepReached(number);
    }
}

namespace {

// A decimal integer with an optional sign, as text; nothing when it is not one or too large.
std::optional<long long> decimal(std::string_view text) {
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    long long value = 0;
    for (char c : text) {
        // The limit is checked before multiplying, with room for a last digit of 9, so the next
        // line cannot overflow. It also refuses the few largest values of the type.
        if (c < '0' || c > '9' || value > (std::numeric_limits<long long>::max() - 9) / 10) {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

std::vector<long long> pieces(std::string_view version) {
    std::vector<long long> result;
    size_t start = 0;
    while (start <= version.size()) {
        // find returns npos when no dot is left; min turns that into the end of the text, and
        // start then moves past the size and ends the loop.
        const size_t end = std::min(version.find('.', start), version.size());
        const auto piece = version.substr(start, end - start);
        // Empty pieces are dropped, not counted as 0, so "1..2" reads as 1 and 2.
        if (!piece.empty()) {
            // "1.2-beta" becomes 1 and 0, because "2-beta" is not a decimal number.
            result.push_back(decimal(piece).value_or(0));
        }
        start = end + 1;
    }
    return result;
}

}  // namespace

// Tells whether `a` is at least `atLeast`. The first differing piece decides: "1.10" against "1.9"
// compares 10 with 9 and gives true, where a text comparison would say otherwise.
bool isVersion(std::string_view a, std::string_view atLeast) {
    const auto left = pieces(a);
    const auto right = pieces(atLeast);
    for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        // The shorter version is padded with zeros, so "2" and "2.0" are equal.
        const long long x = i < left.size() ? left[i] : 0;
        const long long y = i < right.size() ? right[i] : 0;
        if (x != y) {
            return x > y;
        }
    }
    return true;
}

bool isUTF8(const std::string& bytes) {
    // Bytes count as UTF-8 when the lossy decoding gives them back unchanged.
    return foundation::decodeUTF8Lossy(bytes) == bytes;
}

// A read that throws and content that is not UTF-8 both end at the final return, so callers cannot
// tell them apart.
std::optional<std::string> readUTF8(const fs::path& file) {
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
    // The search starts after `open`, so both marks may be the same text. With "<v>1.2</v>", from
    // is 3 and end is 6, which leaves "1.2".
    const auto end = text.find(close, from);
    if (end == std::string::npos) {
        return std::nullopt;
    }
    return text.substr(from, end - from);
}

// `staged` must be complete and on the same file system as `target`, since a rename does not cross
// file systems.
void replaceFolder(const fs::path& staged, const fs::path& target) {
#ifdef RENAME_EXCHANGE
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        // The new folder is already in place here, so failing to delete the old one does not fail
        // the install.
        std::error_code ignored;
        fs::remove_all(staged, ignored);
        return;
    }
    // These errors lead to the fallback: ENOENT when there is no target yet, EINVAL or ENOSYS when
    // swapping is not supported. Others throw while the old folder is still in place.
    if (errno != ENOENT && errno != EINVAL && errno != ENOSYS) {
        throw fs::filesystem_error("cannot move into place", staged, target,
                                   std::error_code(errno, std::generic_category()));
    }
#endif
    fs::remove_all(target);
    fs::rename(staged, target);
}

std::string fileURL(const fs::path& path) {
    std::string url = "file://";
    for (unsigned char c : path.string()) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') ||
                           std::string_view("/-._~").find(c) != std::string_view::npos;
        if (plain) {
            url += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            url += escaped;
        }
    }
    return url;
}

// An empty `body` is reported as a failure too, because calling it throws inside the try.
std::optional<std::string> failureOf(const std::function<void()>& body) {
    try {
        body();
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    } catch (...) {
        return std::string("unknown error");
    }
}

}  // namespace quillery::helper::installers
