#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/webview/pasteboard.h"

namespace quillery::fcp {

// The pasteboard types under which Final Cut Pro exchanges FCPXML.
using platform::PasteboardReader;

namespace FCPXMLTypes {

inline const std::string generic = "com.apple.finalcutpro.xml";
inline const std::string v114 = "com.apple.finalcutpro.xml.v1-14";
inline const std::string v113 = "com.apple.finalcutpro.xml.v1-13";
// Every versioned type begins with this.
inline const std::string versionedPrefix = "com.apple.finalcutpro.xml.v";

// What the panel takes in a drop, in this order.
const std::vector<std::string>& accepted();
// What a drag out of the panel offers, in this order; every type carries the same bytes.
const std::vector<std::string>& offered();

bool isFCPXML(const std::string& type);
// True when any type of the pasteboard is FCPXML.
bool has(const PasteboardReader& pasteboard);
// The announced types to try, newest version first (a stable sort), then the generic type.
std::vector<std::string> readingOrder(const std::vector<std::string>& types);

struct Content {
    std::string xml;
    std::string type;
};
// The first non-empty FCPXML text in reading order (text first, else bytes that are UTF-8).
std::optional<Content> read(const PasteboardReader& pasteboard);

}  // namespace FCPXMLTypes

}  // namespace quillery::fcp
