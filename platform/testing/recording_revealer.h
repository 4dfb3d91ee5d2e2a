#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/reveal/file_revealer.h"

namespace platform::testing {

// A file browser that records what it was asked to show and answers at once: shown, or
// `failure` when one is set.
class RecordingRevealer final : public FileRevealer {
  public:
    void reveal(const std::filesystem::path& item, Done done) override {
        revealed.push_back(item);
        done(failure);
    }
    std::vector<std::filesystem::path> revealed;
    std::optional<std::string> failure;
};

}  // namespace platform::testing
