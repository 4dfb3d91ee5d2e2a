#pragma once

#include <string>
#include <vector>

#include "platform/desktop/desktop.h"

namespace quillery::panel::testing {

// Keeps what would have been opened with the default handler.
class RecordingOpener final : public platform::UrlOpener {
  public:
    void open(const std::string& url) override { opened.push_back(url); }
    std::vector<std::string> opened;
};

}  // namespace quillery::panel::testing
