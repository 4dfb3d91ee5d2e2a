#pragma once

#include <string_view>

namespace quillery::helper::installers {

// Dotted versions compared piece by piece; a piece that is not a decimal number counts 0.
bool isVersion(std::string_view a, std::string_view atLeast);

}  // namespace quillery::helper::installers
