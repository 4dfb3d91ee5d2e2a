#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"

namespace platform::testing {

// Keeps what would have been opened with the default handler; a test that expects nothing to be
// opened checks that it stays empty, one that does not care ignores it. With `failure` set, every
// open is recorded and then answered with it, as an opener without a handler would.
class RecordingOpener final : public UrlOpener {
  public:
    std::optional<std::string> open(const std::string& url) override {
        opened.push_back(url);
        return failure;
    }
    std::vector<std::string> opened;
    std::optional<std::string> failure;
};

}  // namespace platform::testing
