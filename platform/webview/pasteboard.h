#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// The content of a drag as a drop target sees it: typed entries, each readable as text or as
// bytes.
class PasteboardReader {
  public:
    virtual ~PasteboardReader() = default;
    // The announced types, in the pasteboard's order.
    virtual std::vector<std::string> types() const = 0;
    // Text of `type`, nothing when the pasteboard has none.
    virtual std::optional<std::string> string(const std::string& type) const = 0;
    // Bytes of `type`, nothing when the pasteboard has none.
    virtual std::optional<std::string> data(const std::string& type) const = 0;
};

}  // namespace platform
