/*
 * Decides which pasteboard types count as FCPXML and which one to read. read asks readingOrder for
 * the candidates, newest version first, and takes the first that textOf can turn into non-empty
 * text. Versions are compared as digit strings, so no number can overflow.
 */
#include "helper-app/FinalCut/drag/fcpxml_types.h"

#include <algorithm>
#include <compare>

#include "foundation/utf8.h"

namespace quillery::fcp::FCPXMLTypes {
namespace {

// The generic type lacks the ".v" ending of the prefix, so it does not count as versioned.
bool isVersioned(const std::string& type) {
    return type.starts_with(versionedPrefix);
}

// A version's parts as digit strings without leading zeros, so that parts of any length
// compare as whole numbers; a suffix that is not whole numbers separated by "-" is version 0.
std::vector<std::string> versionOf(const std::string& type) {
    // The type must already have passed isVersioned. A suffix of "1-14" gives the parts "1" and
    // "14".
    const std::string suffix = type.substr(versionedPrefix.size());
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t end = std::min(suffix.find('-', start), suffix.size());
        const std::string part = suffix.substr(start, end - start);
        // An empty part comes from an empty suffix, a doubled "-" or one at either end, and voids
        // the whole version.
        if (part.empty() || !std::all_of(part.begin(), part.end(),
                                         [](unsigned char c) { return c >= '0' && c <= '9'; })) {
            return {};
        }
        // "014" becomes "14", and a part of zeros becomes the empty string, the same value
        // compareVersions uses for a missing part. So 1 and 1-0 are equal.
        const size_t significant = std::min(part.find_first_not_of('0'), part.size());
        parts.push_back(part.substr(significant));
        if (end == suffix.size()) {
            return parts;
        }
        start = end + 1;
    }
}

// Part by part, a missing part counting as 0.
std::strong_ordering compareVersions(const std::vector<std::string>& a,
                                     const std::vector<std::string>& b) {
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::string x = i < a.size() ? a[i] : "";
        const std::string y = i < b.size() ? b[i] : "";
        // Without leading zeros the longer number is the larger, so 14 beats 9, which plain text
        // order would get wrong. At equal length, text order is numeric order.
        if (x.size() != y.size()) {
            return x.size() <=> y.size();
        }
        if (const auto order = x.compare(y) <=> 0; order != 0) {
            return order;
        }
    }
    return std::strong_ordering::equal;
}

std::optional<std::string> textOf(const PasteboardReader& pasteboard, const std::string& type) {
    if (auto text = pasteboard.string(type)) {
        return text;
    }
    auto bytes = pasteboard.data(type);
    // Decoding changes exactly the byte strings that are not valid UTF-8.
    if (!bytes || foundation::decodeUTF8Lossy(*bytes) != *bytes) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

const std::vector<std::string>& accepted() {
    static const std::vector<std::string> types{v114, v113, generic};
    return types;
}

const std::vector<std::string>& offered() {
    static const std::vector<std::string> types{v114, generic};
    return types;
}

bool isFCPXML(const std::string& type) {
    // Versions missing from accepted() pass too, such as a v1-15.
    return type == generic || isVersioned(type);
}

bool has(const PasteboardReader& pasteboard) {
    const auto types = pasteboard.types();
    return std::any_of(types.begin(), types.end(), isFCPXML);
}

std::vector<std::string> readingOrder(const std::vector<std::string>& types) {
    struct Candidate {
        std::string type;
        std::vector<std::string> version;
    };
    std::vector<Candidate> versioned;
    for (const auto& type : types) {
        if (isVersioned(type)) {
            versioned.push_back({type, versionOf(type)});
        }
    }
    // Types ending in v1-9, vX and v1-14 come out as v1-14, v1-9, vX, because an unreadable
    // version is empty and sorts as 0. Equal versions keep their announced order.
    std::stable_sort(versioned.begin(), versioned.end(), [](const auto& a, const auto& b) {
        return compareVersions(a.version, b.version) > 0;
    });
    std::vector<std::string> order;
    order.reserve(versioned.size() + 1);
    for (auto& candidate : versioned) {
        order.push_back(std::move(candidate.type));
    }
    // Added whether or not it was announced, and once only, since the loop above skips it.
    order.push_back(generic);
    return order;
}

std::optional<Content> read(const PasteboardReader& pasteboard) {
    for (const auto& type : readingOrder(pasteboard.types())) {
        // A type whose text is missing, empty or not valid UTF-8 is passed over for the next one,
        // so a bad newer version can still fall back to an older one.
        if (auto text = textOf(pasteboard, type); text && !text->empty()) {
            return Content{std::move(*text), type};
        }
    }
    return std::nullopt;
}

}  // namespace quillery::fcp::FCPXMLTypes
