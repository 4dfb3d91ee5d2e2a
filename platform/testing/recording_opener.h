#pragma once

#include <string>
#include <vector>

#include "platform/desktop/desktop.h"

namespace platform::testing {

// Keeps what would have been opened with the default handler; a test that expects nothing to be
// opened checks that it stays empty, one that does not care ignores it.
class RecordingOpener final : public UrlOpener {
  public:
    void open(const std::string& url) override { opened.push_back(url); }
    std::vector<std::string> opened;
};

}  // namespace platform::testing
