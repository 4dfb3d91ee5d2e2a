#pragma once

#include <filesystem>
#include <string>

namespace quillery::helper::installers {

// A "file://" address with the path's special characters percent-encoded.
std::string fileURL(const std::filesystem::path& path);

}  // namespace quillery::helper::installers
