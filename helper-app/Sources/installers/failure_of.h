#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quillery::helper::installers {

// Runs `body`; the description of what it threw, or nothing when it ran through.
std::optional<std::string> failureOf(const std::function<void()>& body);

}  // namespace quillery::helper::installers
